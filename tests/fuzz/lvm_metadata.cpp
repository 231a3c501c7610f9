// LVM2 volume-group text: parser, then assembly at two sector sizes.
#include "Structures/LvmMetadata.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), int(size));
    QVector<LvmVolumeGroup> groups;
    QString message;
    if (!ParseLvmMetadata(text, QStringLiteral("d"), &groups, &message))
        return 0;
    for (quint32 sectorSize : {512u, 4096u}) {
        QVector<LvmVolumeGroup> copy = groups;
        QStringList invalid;
        const QVector<VolumeManagerGroup> built = AssembleLvmGroups(copy, sectorSize, 0, &invalid);
        // Every reference must name an extent or a layout of its group.
        for (const VolumeManagerGroup& g : built) {
            for (const VolumeManagerLayout& layout : g.layouts)
                for (int m : layout.members)
                    if (m >= g.extents.size() || (m < 0 && LayoutIndexOf(m) >= g.layouts.size()))
                        __builtin_trap();
            for (const VolumeManagerVolume& v : g.volumes)
                if (v.layout < 0 || v.layout >= g.layouts.size())
                    __builtin_trap();
        }
    }
    return 0;
}
