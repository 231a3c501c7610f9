/*
 * Translates NTFS run lists between their packed bytes and absolute cluster runs. Decoding walks
 * the bytes pair by pair, and a running previous start turns each signed difference into an
 * absolute cluster. Packing does the reverse, sizing each field with the byte-count helpers before
 * writing it. A sparse run does not move the decoder's running start, and the packer moves its own
 * only for a start above 0.
 */
#include "NtfsRunList.h"

#include "ByteReader.h"

#include <cstring>

namespace {

const quint64 kSparse = ~quint64(0);

// Grows the count until the length fits with the top bit clear: 127 takes one byte, 128 takes two.
// Stopping at 8 keeps the shift at 55 or less.
int LengthBytes(qint64 length)
{
    int bytes = 1;
    while (bytes < 8 && length > (qint64(1) << (8 * bytes - 1)) - 1)
        ++bytes;
    return bytes;
}

// The limits lie one lower than for lengths: 126 takes one byte, but 127 already takes two. The
// added byte is zero, so the difference decodes to the same value.
int PositiveDifferenceBytes(qint64 difference)
{
    int bytes = 1;
    while (bytes < 8 && difference >= (qint64(1) << (8 * bytes - 1)) - 1)
        ++bytes;
    return bytes;
}

// The fewest bytes that keep the sign bit of a negative difference set.
int NegativeDifferenceBytes(qint64 difference)
{
    const quint64 value = quint64(difference);
    int highest = -1;
    // Looks for the highest byte that is not 0xFF, since the bytes above it only repeat the sign.
    // If its own top bit is clear, one more byte must carry the sign: -128 ends in 0x80 and takes
    // one byte, -129 ends in 0x7F and takes two.
    for (int i = 7; i >= 0; --i) {
        if (((value >> (8 * i)) & 0xFF) != 0xFF) {
            highest = i;
            break;
        }
    }
    if (highest < 0)
        return 1;
    const quint8 top = quint8(value >> (8 * highest));
    return qMin(8, top < 0x80 ? highest + 2 : highest + 1);
}

} // namespace

int NTFS_DecodeMappingPair(const quint8* pair, size_t available, NtfsMappingPair* out)
{
    NtfsMappingPair scratch;
    NtfsMappingPair& p = out ? *out : scratch;
    p = NtfsMappingPair();
    if (!pair || available == 0 || pair[0] == 0)
        return 0;
    const int lengthBytes = pair[0] & 0x0F;
    const int startBytes = pair[0] >> 4;
    // A start wider than 8 bytes is damage, not a sparse run.
    if (lengthBytes == 0 || lengthBytes > 6 || startBytes > 8)
        return 0;
    const size_t size = 1 + size_t(lengthBytes) + size_t(startBytes);
    if (size > available)
        return 0;
    const ByteReader r(pair, size);
    p.length = r.LE(1, size_t(lengthBytes));
    if (startBytes == 0) {
        p.sparse = true;
        return int(size);
    }
    quint64 difference = r.LE(1 + size_t(lengthBytes), size_t(startBytes));
    // Extends the sign of a short difference: the single byte 0xFE becomes -2. Eight bytes already
    // fill the value, and a shift by 64 would be undefined.
    if (startBytes < 8 && (difference >> (8 * startBytes - 1)) & 1)
        difference |= ~quint64(0) << (8 * startBytes);
    p.difference = qint64(difference);
    return int(size);
}

NtfsDecodedRuns NTFS_DecodeRunList(const quint8* pairs, size_t available)
{
    NtfsDecodedRuns runs;
    qint64 previous = 0;
    size_t at = 0;
    while (pairs && at < available) {
        if (pairs[at] == 0) {
            ++at;
            break;
        }
        NtfsMappingPair pair;
        const int used = NTFS_DecodeMappingPair(pairs + at, available - at, &pair);
        // The header is not zero here, so a result of 0 means a refused pair. The nibbles tell an
        // impossible header from a pair that is merely cut off.
        if (used == 0) {
            const int lengthBytes = pairs[at] & 0x0F;
            const int startBytes = pairs[at] >> 4;
            const bool wellFormed = lengthBytes >= 1 && lengthBytes <= 6 && startBytes <= 8;
            runs.error = wellFormed ? NtfsRunListError::Truncated : NtfsRunListError::BadPair;
            break;
        }
        if (pair.length == 0) {
            runs.error = NtfsRunListError::BadPair;
            break;
        }
        // Differences of 100, sparse and -20 give the starts 100, ~0 and 80.
        quint64 start = kSparse;
        if (!pair.sparse) {
            // Overflow of the sum is as much damage as a negative start.
            qint64 next = 0;
            if (__builtin_add_overflow(previous, pair.difference, &next) || next < 0) {
                runs.error = NtfsRunListError::NegativeCluster;
                break;
            }
            previous = next;
            start = quint64(previous);
        }
        runs.starts.append(start);
        runs.lengths.append(pair.length);
        runs.clusters += pair.length;
        at += size_t(used);
    }
    // After an error this is the offset of the pair that stopped the walk.
    runs.bytes = at;
    return runs;
}

size_t NTFS_PackRunList(quint8* buffer, size_t size, const NtfsRun* runs, size_t count)
{
    if (!buffer || size == 0 || !runs || count == 0)
        return 0;
    memset(buffer, 0, size);
    ByteWriter w(buffer, size);
    qint64 previous = 0;
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        const NtfsRun& run = runs[i];
        const int lengthBytes = LengthBytes(run.length);
        qint64 difference = 0;
        if (run.start > 0) {
            difference = run.start - previous;
            previous = run.start;
        }
        // A first run at cluster 0 still gets one start byte, holding 0, because a pair without
        // start bytes decodes as sparse.
        int startBytes;
        if (difference == 0)
            startBytes = (i == 0 && !run.sparse) ? 1 : 0;
        else if (difference > 0)
            startBytes = PositiveDifferenceBytes(difference);
        else
            startBytes = NegativeDifferenceBytes(difference);
        const size_t pairSize = 1 + size_t(lengthBytes) + size_t(startBytes);
        // The extra byte is kept for the terminating zero, which the memset has already written.
        // Start 100 with length 8 packs as 0x11, 0x08, 0x64, 0x00 and returns 4.
        if (at + pairSize + 1 > size)
            return 0;
        w.PutU8(at, quint8(startBytes * 16 + lengthBytes));
        w.PutLE(at + 1, size_t(lengthBytes), quint64(run.length));
        if (startBytes)
            w.PutLE(at + 1 + size_t(lengthBytes), size_t(startBytes), quint64(difference));
        at += pairSize;
    }
    return at + 1;
}

size_t NTFS_PackRunListFromVectors(quint8* buffer, size_t size, const QVector<qint64>& starts,
                                   const QVector<qint64>& lengths, int shift)
{
    if (starts.size() > lengths.size())
        return 0;
    QVector<NtfsRun> runs(starts.size());
    for (int i = 0; i < starts.size(); ++i) {
        // The -1 mark is tested before the shift and passed on as it is; the packer takes a start
        // below 1 as no difference.
        runs[i].sparse = starts[i] == -1;
        runs[i].start = runs[i].sparse ? -1 : starts[i] >> shift;
        runs[i].length = lengths[i] >> shift;
    }
    return NTFS_PackRunList(buffer, size, runs.constData(), size_t(runs.size()));
}
