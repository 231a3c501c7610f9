#include "CEntry.h"

#include "CRoot.h"
#include "CVolume.h"

CEntry::CEntry(CVolume* volume, CEntry* parent, const QString& name) : m_volume(volume), m_parent(parent), m_name(name)
{
}

CEntry::~CEntry()
{
    qDeleteAll(m_children);
    CRoot::ReallocBuffer(&m_userBuffer, 0);
}

CEntry* CEntry::AddChild(const QString& name)
{
    auto* child = new CEntry(m_volume, this, name);
    m_children.append(child);
    m_childrenRead = true;
    return child;
}

cStorage* CEntry::GetParent()
{
    if (m_parent)
        return m_parent;
    return m_volume;
}

int CEntry::GetChildCount()
{
    if (!m_childrenRead) {
        ReadChildren();
        m_childrenRead = true;
    }
    return m_children.size();
}

cStorage* CEntry::GetChild(int index)
{
    GetChildCount();
    return m_children.value(index);
}

void* CEntry::UserBuffer(quint32 size)
{
    return CRoot::ReallocBuffer(&m_userBuffer, size);
}

void* CEntry::UserData(void* data)
{
    void* previous = m_userData;
    if (data != UserDataReadOnly())
        m_userData = data;
    return previous;
}

cStorage* CEntry::GetDevice() { return m_volume ? m_volume->GetDevice() : nullptr; }
quint32 CEntry::GetSectorSize() { return m_volume ? m_volume->GetSectorSize() : 512; }

quint64 CEntry::GetTotalSectors()
{
    const quint32 n = GetSectorSize();
    return (m_size + n - 1) / n;
}

bool CEntry::ReadBytes(quint64, quint32, char*, int* error) { *error = 1; return false; }
bool CEntry::ReadSectors(quint64, quint32, char*, int* error) { *error = 1; return false; }
bool CEntry::WriteBytes(quint64, quint32, const char*, int* error) { *error = 1; return false; }
bool CEntry::WriteSectors(quint64, quint32, const char*, int* error) { *error = 1; return false; }

bool CEntry::IsInUse(QVector<CProcess*>* users)
{
    CRoot* root = m_volume ? m_volume->GetRoot() : nullptr;
    if (!root) {
        if (users)
            users->clear();
        return false;
    }
    return root->FindUsingProcesses(this, users);
}
