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
