// Ext inode records with their inline data.
#include "Structures/ExtInode.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ExtInode inode;
    Ext234_DecodeInode(data, quint32(size), &inode);
    quint32 offset = 0, length = 0;
    Ext234_FindInlineDataTail(data, quint32(size), &offset, &length);
    return 0;
}
