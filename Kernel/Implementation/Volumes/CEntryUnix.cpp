/*
 * Keeps the unlinked flag of entries a search creates, moves such an entry into another's folder,
 * and builds placeholder names without string formatting.
 */
#include "CEntryUnix.h"

quint32 CEntryUnix::MarkLinked()
{
    const quint32 flags = GetStateFlags() & ~StateUnlinked;
    SetStateFlags(flags);
    return flags;
}

bool CEntryUnix::IsLinked() { return !(GetStateFlags() & StateUnlinked); }

bool CEntryUnix::ReplaceEntry(CEntry* other)
{
    CEntry* folder = other ? other->GetParentEntry() : nullptr;
    if (!folder)
        return true;
    // An entry that already stands in the folder is not attached again; only the other leaves.
    if (folder->IndexOfChild(this) < 0) {
        if (CEntry* own = GetParentEntry())
            own->RemoveChild(this);
        folder->RemoveChild(other);
        other->SetParent(nullptr);
        CEntry::AttachChild(folder, this);
        return true;
    }
    folder->RemoveChild(other);
    other->SetParent(nullptr);
    return true;
}

void CEntryUnix::PlaceholderName(const char* prefix, quint64 number, ushort* out)
{
    int n = 0;
    // Stopping at 48 - 28 = 20 prefix units leaves room for '_', 20 digits and the terminator: 42
    // at most.
    for (const char* p = prefix; *p && n < PlaceholderUnits - 28; ++p)
        out[n++] = ushort(quint8(*p));
    out[n++] = '_';
    char digits[20];
    int count = 0;
    do {
        digits[count++] = char('0' + number % 10);
        number /= 10;
    } while (number);
    for (int i = count; i < 6; ++i)
        out[n++] = '0';
    while (count)
        out[n++] = ushort(digits[--count]);
    out[n] = 0;
}
