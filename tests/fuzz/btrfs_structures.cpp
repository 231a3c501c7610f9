// Btrfs superblock (with its system chunk array) and a tree node read as a
// leaf of chunk, root, inode, reference, directory and file extent items.
#include "Structures/BtrfsStructures.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// The input is split in two: its first kBtrfsSuperBlockSize bytes go to the superblock and chunk
// array parsers, and what follows becomes one tree node. Each item found there is handed to all
// the item parsers in turn, whatever type its key names, so a single item exercises every one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < size_t(kBtrfsSuperBlockSize))
        return 0;
    const char* bytes = reinterpret_cast<const char*>(data);
    BtrFSGeometry geometry;
    BtrFS_ParseSuperBlock(bytes, &geometry, 0);
    QVector<BtrfsChunk> chunks;
    BtrFS_ParseSysChunkArray(bytes, &chunks);
    const int nodeSize = int(qMin<size_t>(size - kBtrfsSuperBlockSize, 65536));
    if (nodeSize <= kBtrfsHeaderSize)
        return 0;
    // The node is a copy because BtrFS_CheckNode takes a writable pointer, while the input is
    // const. Its result is ignored, so a node that fails the check still reaches the item parsers.
    QByteArray node(bytes + kBtrfsSuperBlockSize, nodeSize);
    BtrFSKey first;
    quint16 flags = 0;
    BtrFS_CheckNode(node.data(), nodeSize, ~quint64(0), nullptr, &first, &flags, true);
    const quint32 count = BtrFS_ReadHeader(node.constData(), nodeSize).nritems;
    for (quint32 i = 0; i < count; ++i) {
        BtrfsItem item;
        // The item count comes from the input and can be far larger than the node; the first
        // refused item ends the loop.
        if (!BtrFS_LeafItem(node.constData(), nodeSize, int(i), &item))
            break;
        const char* at = node.constData() + item.dataOffset;
        const int length = int(item.dataSize);
        BtrfsChunk chunk;
        BtrFS_ParseChunk(at, length, item.key.offset, &chunk);
        BtrfsRootItem root;
        BtrFS_ParseRootItem(at, length, &root);
        BtrfsInodeItem inode;
        BtrFS_ParseInode(at, length, &inode);
        BtrfsInodeRef ref;
        BtrFS_ParseInodeRef(at, length, &ref);
        QVector<BtrfsInodeRef> refs;
        BtrFS_ParseInodeRefs(at, length, &refs);
        QVector<BtrfsDirEntry> entries;
        BtrFS_ParseDirItem(at, length, &entries);
        BtrfsFileExtent extent;
        BtrFS_ParseFileExtent(at, length, &extent);
        BtrFSKey key;
        quint64 pointer = 0;
        BtrFS_KeyPointer(node.constData(), nodeSize, int(i), &key, &pointer);
    }
    return 0;
}
