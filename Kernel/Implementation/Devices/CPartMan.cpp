#include "CPartMan.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

CPartMan::CPartMan(CDevice* device)
    : m_device(device)
{
}

CPartMan::~CPartMan() = default;

KernelError CPartMan::SetActivePartition(CPartition*, int* detail)
{
    if (detail)
        *detail = 50;   // not supported
    return KernelErrorUnsupportedPartitioning;
}

KernelError CPartMan::GetResizeLimits(CPartition*, qint64* minimumFirst, qint64* maximumLast, quint64* volumeMinimum,
                                      quint64* volumeMaximum, quint64* extendStep, bool, int* detail)
{
    for (qint64* out : {minimumFirst, maximumLast})
        if (out)
            *out = 0;
    for (quint64* out : {volumeMaximum, extendStep})
        if (out)
            *out = 0;
    if (volumeMinimum)
        *volumeMinimum = ~quint64(0);
    if (detail)
        *detail = 50;
    return KernelErrorUnsupportedPartitioning;
}

namespace {

constexpr size_t kGptEntrySize = 128;
constexpr size_t kFirstLbaOffset = 32;
constexpr size_t kLastLbaOffset = 40;

quint64 FirstLba(const quint8* entry)
{
    return qFromLittleEndian<quint64>(entry + kFirstLbaOffset);
}

quint64 LastLba(const quint8* entry)
{
    return qFromLittleEndian<quint64>(entry + kLastLbaOffset);
}

// Empty entries order after every used one, whatever its first LBA.
bool SortsBefore(const quint8* a, const quint8* b)
{
    const quint64 keyA = FirstLba(a);
    const quint64 keyB = FirstLba(b);
    if (keyA == 0 || keyB == 0)
        return keyA != 0 && keyB == 0;
    return keyA < keyB;
}

} // namespace

bool SortGPTEntries(void* entries, unsigned count)
{
    if (count < 2)
        return true;
    if (!entries)
        return false;
    quint8* base = static_cast<quint8*>(entries);

    // A stable sort of positions, then one pass that moves whole entries:
    // equal keys keep their order and tables of 131,072 entries stay quick.
    std::vector<unsigned> order(count);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [base](unsigned a, unsigned b) {
        return SortsBefore(base + a * kGptEntrySize, base + b * kGptEntrySize);
    });
    std::vector<quint8> sorted(size_t(count) * kGptEntrySize);
    for (unsigned i = 0; i < count; ++i)
        std::memcpy(sorted.data() + i * kGptEntrySize, base + order[i] * kGptEntrySize, kGptEntrySize);
    std::memcpy(base, sorted.data(), sorted.size());

    for (unsigned i = 0; i + 1 < count; ++i) {
        const quint8* current = base + i * kGptEntrySize;
        const quint8* next = current + kGptEntrySize;
        if (FirstLba(next) == 0)
            break;
        if (LastLba(current) >= FirstLba(next))
            return false;
    }
    return true;
}
