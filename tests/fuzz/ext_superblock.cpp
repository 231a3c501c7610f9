// Ext2/3/4 superblock, the label put into it, and a group descriptor under
// the geometry it gives.
#include "Structures/ExtGroupDescriptor.h"
#include "Structures/ExtSuperBlock.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        QByteArray image(reinterpret_cast<const char*>(data), int(size));
        Ext234_SetLabel(image.data(), quint32(image.size()), QByteArray("label"));
    }
    ExtGeometry geometry;
    if (Ext234_ParseSuperBlock(data, quint32(size), quint64(size) * 1024, &geometry) == 0 || size <= 1024)
        return 0;
    ExtGroupInfo group;
    Ext234_ParseGroupDescriptor(&group, geometry, data + 1024, quint32(size - 1024));
    return 0;
}
