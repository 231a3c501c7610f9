#include "MftRunList.h"

#include "ByteFields.h"

namespace HexEditor {
namespace Templates {

QVector<DataRun> decodeRunList(const QByteArray& bytes, int from, int count)
{
    QVector<DataRun> runs;
    if (from < 0 || count <= 0 || from > bytes.size())
        return runs;
    count = qMin(count, bytes.size() - from);
    qint64 running = 0;
    int position = 0;
    // Every run moves the position on by at least its header byte.
    while (position < count && bytes.at(from + position) != 0) {
        const quint8 header = quint8(bytes.at(from + position));
        DataRun run;
        run.position = position;
        run.lengthSize = header & 0x0F;
        run.offsetSize = header >> 4;
        if (run.lengthSize < 1 || run.lengthSize > 8 || run.offsetSize > 8
            || 1 + run.lengthSize + run.offsetSize > count - position)
            break;
        const int lengthAt = from + position + 1;
        run.clusterCount = ByteFields::le(bytes, quint64(lengthAt), run.lengthSize);
        run.sparse = run.offsetSize == 0;
        if (!run.sparse) {
            quint64 raw = ByteFields::le(bytes, quint64(lengthAt + run.lengthSize), run.offsetSize);
            // Sign-extend from the top bit of the field's last byte.
            const int unused = 64 - 8 * run.offsetSize;
            const qint64 delta = unused > 0 ? qint64(raw << unused) >> unused : qint64(raw);
            if (delta != 0) {
                // Wraps like the on-disk sum would rather than overflow.
                running = qint64(quint64(running) + quint64(delta));
                run.firstCluster = running;
            }
        }
        runs.append(run);
        position += 1 + run.lengthSize + run.offsetSize;
    }
    return runs;
}

} // namespace Templates
} // namespace HexEditor
