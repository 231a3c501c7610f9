#include "CImageHandle.h"

#include "Platform/CPlatformFile.h"

CImageHandle::~CImageHandle()
{
    for (CPlatformFile* file : m_files) {
        if (file->IsOpen())
            file->Close(false);
        delete file;
    }
}

QStringList CImageHandle::GetFilePaths() const
{
    QStringList paths;
    for (CPlatformFile* file : m_files)
        paths << file->GetPath();
    return paths;
}

CImageHandle_Raw::CImageHandle_Raw(CRoot* root, quint8 sectorShift, const QStringList& files, cStorage* holder)
    : CImageHandle(root)
{
    Q_UNUSED(holder);
    m_sectorShift = sectorShift;
    quint64 bytes = 0;
    for (const QString& path : files) {
        auto* file = new CPlatformFile(root, path, PlatformFileFile);
        m_files.append(file);
        quint64 size = 0;
        if (!file->GetSize(&size)) {
            m_totalSectors = 0;
            return;
        }
        m_fileBytes.append(size);
        bytes += size;
    }
    m_totalSectors = bytes >> m_sectorShift;
}

bool CImageHandle_Raw::IsWritable()
{
    for (CPlatformFile* file : m_files)
        if (!file->IsWritable())
            return false;
    return !m_files.isEmpty();
}

bool CImageHandle_Raw::ReadWrite(bool read, quint64 sector, quint32 count, char* buffer, int* error)
{
    *error = 0;
    quint64 offset = sector << m_sectorShift;
    quint64 remaining = quint64(count) << m_sectorShift;
    quint64 fileStart = 0;
    for (int i = 0; i < m_files.size() && remaining > 0; ++i) {
        const quint64 fileEnd = fileStart + m_fileBytes[i];
        while (offset < fileEnd && remaining > 0) {
            const quint64 inFile = offset - fileStart;
            const quint32 chunk = quint32(qMin(qMin(remaining, fileEnd - offset), quint64(1) << 30));
            if (!m_files[i]->Transfer(read, inFile, chunk, buffer)) {
                *error = m_files[i]->GetLastError();
                return false;
            }
            buffer += chunk;
            offset += chunk;
            remaining -= chunk;
        }
        fileStart = fileEnd;
    }
    return remaining == 0;
}
