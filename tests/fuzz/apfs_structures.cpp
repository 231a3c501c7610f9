// APFS structures over a handful of 4 KiB blocks: the container superblock,
// each block as a node, object map, space manager, chunk-info block and volume
// superblock, and the walks of an object map, a file-system tree and a space
// manager whose block numbers name the input's blocks (modulo their count).
#include "Structures/ApfsStructures.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr quint32 kBlock = 4096;
    if (size < 1384 || size > 16 * kBlock)
        return 0;
    const char* bytes = reinterpret_cast<const char*>(data);
    ApFS_CheckContainerSuperblock(bytes, quint32(qMin<size_t>(size, 65536)));
    QByteArray image(bytes, int(size));
    image.append(QByteArray(int((kBlock - size % kBlock) % kBlock), '\0'));
    const quint32 count = quint32(image.size()) / kBlock;
    QVector<QByteArray> blocks;
    for (quint32 i = 0; i < count; ++i)
        blocks.append(image.mid(int(i * kBlock), int(kBlock)));
    const ApfsBlockReader read = [&blocks](quint64 block, QByteArray* out) {
        *out = blocks.at(int(block % quint64(blocks.size())));
        return true;
    };
    QVector<QByteArray> keys, values;
    QVector<quint64> addresses;
    QVector<ApfsChunkInfo> chunks;
    for (const QByteArray& b : blocks) {
        const ApfsTreeInfo info = ApFS_ReadTreeInfo(b);
        ApFS_ParseNode(b.constData(), nullptr, kBlock, &keys, &values);
        ApFS_ParseNode(b.constData(), &info, kBlock, &keys, &values);
        ApFS_CheckObjectMap(b.constData(), kBlock);
        ApFS_CheckSpaceManager(b.constData(), kBlock, 32768, &addresses);
        ApFS_CheckChunkInfoBlock(b.constData(), kBlock, &chunks);
        if (ApFS_CheckVolumeSuperblock(b.constData(), kBlock, blocks.first().constData()))
            ApFS_UnreadableVolumeFeature(b.constData(), kBlock);
    }
    if (count < 2)
        return 0;
    const ApFS_ObjectMap map = ApFS_ReadObjectMap(read, kBlock, count, blocks.at(1));
    const ApfsMessageSink quiet = [](const QString&) {};
    QVector<quint64> nodes;
    for (quint32 i = 2; i < count && i < 4; ++i)
        ApFS_Get_0E_FileSystemTree(read, kBlock, count, map, ~quint64(0), blocks.at(int(i)), quiet, &nodes);
    QVector<quint64> bitmaps;
    quint64 free = 0;
    ApFS_ReadSpaceManager(read, kBlock, 32768, blocks.last(), &addresses, &bitmaps, &free);
    return 0;
}
