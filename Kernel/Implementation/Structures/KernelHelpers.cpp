#include "KernelHelpers.h"

#include "ApfsStructures.h"
#include "ExtSuperBlock.h"
#include "KernelChecksums.h"

#include <array>

int GetLog2(quint32 value)
{
    int index = 0;
    while (value >>= 1)
        ++index;
    return index;
}

int GetBitLength(quint32 value)
{
    return value ? GetLog2(value) + 1 : 0;
}

bool CheckPowerOfTwo(quint32* value, qint8 minShift, qint8 maxShift, qint8 defaultShift, bool nearest)
{
    if (!value)
        return false;
    // Above 31 the power no longer fits the value.
    const int minBit = qBound(0, int(minShift), 31);
    const int maxBit = qBound(minBit, int(maxShift), 31);
    const int defaultBit = qBound(minBit, int(defaultShift), maxBit);

    const quint32 v = *value;
    const quint32 low = quint32(1) << minBit;
    const quint32 high = quint32(1) << maxBit;
    if (v < low) {
        *value = nearest ? low : quint32(1) << defaultBit;
        return false;
    }
    if (v > high) {
        *value = nearest ? high : quint32(1) << defaultBit;
        return false;
    }
    const int bit = GetLog2(v);
    const quint32 floorPower = quint32(1) << bit;
    if (v == floorPower)
        return true;
    if (!nearest) {
        *value = quint32(1) << defaultBit;
        return false;
    }
    if (bit < maxBit && v - floorPower >= (floorPower << 1) - v)
        *value = floorPower << 1;
    else
        *value = floorPower;
    return false;
}

bool IsPowerOfTwoIn(quint64 value, int minShift, int maxShift)
{
    if (value > 0xFFFFFFFFu)
        return false;
    quint32 copy = quint32(value);
    return CheckPowerOfTwo(&copy, qint8(minShift), qint8(maxShift), qint8(minShift), false);
}

bool IsFilledWith(const void* buffer, quint8 value, size_t count)
{
    const quint8* bytes = static_cast<const quint8*>(buffer);
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] != value)
            return false;
    }
    return true;
}

namespace {

constexpr std::array<quint32, 256> MakeCrc32Table()
{
    std::array<quint32, 256> table {};
    for (quint32 n = 0; n < 256; ++n) {
        quint32 c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<quint32, 256> kCrc32Table = MakeCrc32Table();

} // namespace

quint32 CalcCrc32(const void* buffer, quint32 length)
{
    const quint8* bytes = static_cast<const quint8*>(buffer);
    quint32 crc = 0xFFFFFFFFu;
    for (quint32 i = 0; i < length; ++i)
        crc = kCrc32Table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

QString FormatSize(quint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 bytes").arg(bytes);
    double x = double(bytes);
    for (const char unit : {'K', 'M', 'G', 'T', 'P', 'E', 'Z', 'Y'}) {
        x /= 1024.0;
        QString number;
        if (x < 9.995)
            number = QString::number(x, 'f', 2);
        else if (x < 99.95)
            number = QString::number(x, 'f', 1);
        else if (x < 999.5)
            number = QString::number(quint64(x + 0.5));
        else
            continue;
        return QStringLiteral("%1 %2B").arg(number, QChar::fromLatin1(unit));
    }
    return QStringLiteral("<#####>");
}

QString FormatGuid(quint64 first, quint64 second, bool upperCase)
{
    const QLatin1Char zero('0');
    // The last eight bytes are printed in storage order: the little-endian
    // value's bytes from the lowest up.
    quint64 secondStored = 0;
    for (int i = 0; i < 8; ++i)
        secondStored = (secondStored << 8) | ((second >> (8 * i)) & 0xFF);
    const QString text = QStringLiteral("%1-%2-%3-%4-%5")
                             .arg(quint32(first), 8, 16, zero)
                             .arg(quint32(first >> 32) & 0xFFFF, 4, 16, zero)
                             .arg(quint32(first >> 48), 4, 16, zero)
                             .arg(quint32(secondStored >> 48), 4, 16, zero)
                             .arg(secondStored & Q_UINT64_C(0xFFFFFFFFFFFF), 12, 16, zero);
    return upperCase ? text.toUpper() : text;
}

int FindByBisection(void* context, int first, int end, BisectionValue getValue, quint64 target)
{
    // An empty range must never reach the callback with an index outside it.
    if (!context || !getValue || first < 0 || end <= first)
        return -1;
    int lo = first;
    int hi = end - 1;
    if (getValue(lo, context) == target)
        return lo;
    for (;;) {
        if (getValue(hi, context) == target)
            return hi;
        const int mid = int((qint64(lo) + hi) >> 1);
        if (mid == lo)
            return -1;
        if (getValue(mid, context) < target)
            lo = mid;
        else
            hi = mid;
        if (getValue(lo, context) == target)
            return lo;
    }
}

quint32 CalcCrc32c(quint32 crc, const void* buffer, size_t length)
{
    return Ext234_Crc32c(crc, buffer, length);
}

quint64 CalcApfsObjectChecksum(const void* block, quint32 length)
{
    return ApFS_Checksum(block, length);
}
