#include "CPlatformFileX.h"

#include "CEntry.h"
#include "cStorage.h"

namespace {

// An entry names itself by its path in its volume; another holder by its display name.
QString HolderPath(cStorage* holder)
{
    if (!holder)
        return QString();
    if (auto* entry = dynamic_cast<CEntry*>(holder))
        return entry->GetPath();
    return holder->GetDisplayName();
}

} // namespace

CPlatformFileX::CPlatformFileX(cPlatformEventSink* events, cStorage* entry)
    : CPlatformFile(events, HolderPath(entry), PlatformFileFile), m_entry(entry)
{
    m_writable = false;
}

CPlatformFileX::~CPlatformFileX() = default;

bool CPlatformFileX::Rename(const QString&)
{
    return false;
}

bool CPlatformFileX::SetWritable(bool)
{
    return false;
}

bool CPlatformFileX::Open(bool)
{
    return false;
}

bool CPlatformFileX::SetSize(quint64)
{
    return false;
}

bool CPlatformFileX::GetPosition(quint64* position)
{
    if (position)
        *position = 0;
    return false;
}

bool CPlatformFileX::GetSize(quint64* size)
{
    *size = m_entry ? m_entry->GetTotalSize() : 0;
    return m_entry != nullptr;
}

bool CPlatformFileX::Transfer(bool read, quint64 offset, quint32 length, void* buffer)
{
    QMutexLocker lock(&m_mutex);
    if (!read || !m_entry) {
        m_viewError = 1;
        return false;
    }
    m_viewError = 0;
    if (m_entry->ReadBytes(offset, length, static_cast<char*>(buffer), &m_viewError))
        return true;
    // A read past the entry's end fails without a code of its own.
    if (m_viewError == 0)
        m_viewError = 38;
    return false;
}

// Nothing native is held, and the entry is not the view's to delete.
bool CPlatformFileX::Close(bool)
{
    return true;
}

int CPlatformFileX::GetLastError()
{
    QMutexLocker lock(&m_mutex);
    return m_viewError;
}
