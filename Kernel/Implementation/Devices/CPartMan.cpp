#include "CPartMan.h"

#include <QtEndian>

#include <cstring>

CPartMan::CPartMan(CDevice* device)
    : m_device(device)
{
}

CPartMan::~CPartMan() = default;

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

    // Selection sort that moves the smallest entry up instead of swapping it,
    // so entries with equal keys keep their order.
    quint8 held[kGptEntrySize];
    for (unsigned i = 0; i + 1 < count; ++i) {
        unsigned smallest = i;
        for (unsigned j = i + 1; j < count; ++j) {
            if (SortsBefore(base + j * kGptEntrySize, base + smallest * kGptEntrySize))
                smallest = j;
        }
        if (smallest == i)
            continue;
        quint8* target = base + i * kGptEntrySize;
        std::memcpy(held, base + smallest * kGptEntrySize, kGptEntrySize);
        std::memmove(target + kGptEntrySize, target, (smallest - i) * kGptEntrySize);
        std::memcpy(target, held, kGptEntrySize);
    }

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
