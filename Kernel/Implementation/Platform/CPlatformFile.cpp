// Placeholder bodies; the platform layer replaces them.
#include "CPlatformFile.h"

CPlatformFile::CPlatformFile(CRoot* root, const QString& path, PlatformFileKind kind)
    : m_root(root), m_kind(kind), m_path(path) {}
CPlatformFile::~CPlatformFile() {}
QString CPlatformFile::GetPath() { return m_path; }
bool CPlatformFile::IsWritable() { return m_writable; }
bool CPlatformFile::IsOpen() { return m_handle != nullptr; }
bool CPlatformFile::IsLocked() { return m_locked; }
bool CPlatformFile::Rename(const QString& path) { m_path = path; return true; }
bool CPlatformFile::SetWritable(bool writable) { m_writable = writable; return writable; }
bool CPlatformFile::Create() { return false; }
bool CPlatformFile::Open(bool) { return false; }
bool CPlatformFile::GetSize(quint64*) { return false; }
bool CPlatformFile::SetSize(quint64) { return false; }
bool CPlatformFile::GetPosition(quint64*) { return false; }
bool CPlatformFile::Read(quint64 offset, quint32 length, void* buffer) { return Transfer(true, offset, length, buffer); }
bool CPlatformFile::Write(quint64 offset, quint32 length, const void* buffer)
{
    return Transfer(false, offset, length, const_cast<void*>(buffer));
}
bool CPlatformFile::Transfer(bool, quint64, quint32, void*) { return false; }
bool CPlatformFile::Flush(int* error) { if (error) *error = 0; return true; }
bool CPlatformFile::LockVolume() { return false; }
bool CPlatformFile::DismountVolume(bool) { return false; }
bool CPlatformFile::UnlockVolume() { return false; }
bool CPlatformFile::GetFreeSpace(quint64*) { return false; }
bool CPlatformFile::UpdateProperties() { return false; }
bool CPlatformFile::GetPartitionOffsets(QVector<qint64>*) { return false; }
bool CPlatformFile::Close(bool) { return true; }
int CPlatformFile::GetLastError() { return m_lastError; }
bool CPlatformFile::HasFatalError() { return m_fatalError != 0; }
Platform::IFileHandle* CPlatformFile::GetHandle() { return m_handle; }
bool CPlatformFile::DeviceIoControl(quint32, const void*, quint32, void*, quint32, quint32*) { return false; }
QString ToWin32Path(const QString& path) { return path; }
