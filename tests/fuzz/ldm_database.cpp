// LDM private header, table of contents, database header, then the rest as
// database records built into a group.
#include "Structures/LdmDatabase.h"

#include <cstddef>
#include <cstdint>

// Decodes three LDM headers, each from the input's first byte, then adds the blocks behind the
// VMDB to a record set and checks the group built from them. Only a VMDB that fails to decode ends
// the run early.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LdmPrivateHeader header;
    DecodeLdmPrivateHeader(data, size, &header);
    LdmTocBlock toc;
    DecodeLdmTocBlock(data, size, &toc);
    LdmVmdb vmdb;
    if (!DecodeLdmVmdb(data, size, &vmdb))
        return 0;
    QStringList messages;
    // The remainder keeps the declared count below 4096.
    LdmRecordSet records(vmdb, vmdb.totalRecords % 4096, QStringLiteral("d"), &messages);
    quint32 index = 0;
    for (size_t at = kLdmVmdbBytes; at + kLdmVblkBytes <= size; at += kLdmVblkBytes)
        records.Add(index++, data + at, kLdmVblkBytes);
    const VolumeManagerGroup group = records.Build();
    // A member of zero or more indexes the extents; a negative one refers to another layout.
    for (const VolumeManagerLayout& layout : group.layouts)
        for (int m : layout.members)
            if (m >= group.extents.size() || (m < 0 && LayoutIndexOf(m) >= group.layouts.size()))
                __builtin_trap();
    for (const VolumeManagerVolume& v : group.volumes)
        if (v.layout >= group.layouts.size())
            __builtin_trap();
    return 0;
}
