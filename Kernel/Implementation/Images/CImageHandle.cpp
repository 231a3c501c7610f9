/*
 * Owns the open files behind a disk image and gives derived handles shared ways to address them.
 * m_files and m_sizes run in parallel: OpenFiles fills the first and TakeFileSizes the second, and
 * both must have run before TransferAt, FileAt or StreamSize can find anything. A transfer that
 * fails there is reported through SendEvent, which names the image by its file paths unless given
 * a text. ReadPieces rests on the ReadWrite of the derived class.
 */
#include "CImageHandle.h"

#include "CPlatformFileX.h"
#include "Core/cKernelRoot.h"
#include "Platform/CPlatformFile.h"
#include "Platform/PlatformBackend.h"

CImageHandle::~CImageHandle()
{
    // The handle owns these files, including those left behind by an open that failed halfway, so
    // they are closed and deleted here.
    for (int i = m_files.size() - 1; i >= 0; --i) {
        CPlatformFile* file = m_files[i];
        if (file->IsOpen())
            file->Close(false);
        delete file;
    }
}

bool CImageHandle::ReadPieces(quint64 sector, const Platform::ReadPiece* pieces, int count, int* error)
{
    *error = 0;
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        // With a shift of 9 a piece of 4096 bytes is 8 sectors; a remainder below one sector is
        // dropped.
        const quint32 sectors = pieces[i].length >> m_sectorShift;
        int e = 0;
        // A failed piece does not stop the later ones; the caller gets false and the first nonzero
        // error.
        if (pieces[i].buffer && !ReadWrite(true, sector, sectors, static_cast<char*>(pieces[i].buffer), &e)) {
            ok = false;
            if (*error == 0)
                *error = e;
        }
        sector += sectors;
    }
    return ok;
}

QStringList CImageHandle::GetFileNames() const
{
    QStringList paths;
    for (CPlatformFile* file : m_files)
        paths << file->GetPath();
    return paths;
}

bool CImageHandle::OpenImageFileList(cKernelRoot* root, const QStringList& paths, QVector<CPlatformFile*>* files)
{
    files->clear();
    if (paths.isEmpty())
        return false;
    for (const QString& path : paths) {
        auto* file = new CPlatformFile(root, path, PlatformFileFile);
        if (!file->Open(true)) {
            delete file;
            return false;
        }
        files->append(file);
    }
    return true;
}

QString CImageHandle::DisplayText(const QStringList& paths)
{
    QString name;
    if (paths.size() == 1)
        name = paths.first();
    else if (paths.size() > 1)
        name = paths.first() + QStringLiteral(",...,") + paths.last();
    return QStringLiteral("Image (") + name + QLatin1Char(')');
}

bool CImageHandle::OpenFiles(const QStringList& paths, cStorage* holder)
{
    // A holder takes precedence: the path list is then not looked at.
    if (holder) {
        m_files.append(new CPlatformFileX(m_root, holder));
        return true;
    }
    return OpenImageFileList(m_root, paths, &m_files);
}

bool CImageHandle::TakeFileSizes()
{
    m_sizes.clear();
    for (CPlatformFile* file : m_files) {
        quint64 size = 0;
        if (!file->GetSize(&size))
            return false;
        // Entry i belongs to m_files[i]. After a failure the list ends before the file whose size
        // could not be read.
        m_sizes.append(size);
    }
    return !m_sizes.isEmpty();
}

void CImageHandle::SendEvent(int operation, quint64 position, quint64 length, const QString& path) const
{
    if (m_root)
        m_root->SendPlatformEvent(operation, path.isEmpty() ? DisplayText() : path, position, length, 1);
}

quint64 CImageHandle::StreamSize() const
{
    quint64 total = 0;
    for (quint64 size : m_sizes)
        total += size;
    return total;
}

bool CImageHandle::ReadAt(quint64 offset, quint32 length, void* buffer, int* error)
{
    return TransferAt(true, offset, length, buffer, error);
}

bool CImageHandle::TransferAt(bool read, quint64 offset, quint32 length, void* buffer, int* error)
{
    *error = 0;
    quint64 at = offset;
    for (int i = 0; i < m_sizes.size(); ++i) {
        // With sizes 100 and 50, offset 120 skips the first file and becomes 20 in the second.
        if (at >= m_sizes[i]) {
            at -= m_sizes[i];
            continue;
        }
        // at is below the size here, so the subtraction cannot wrap. In the example 30 bytes still
        // fit; 31 end in the seek event, with *error left at 0.
        if (length > m_sizes[i] - at)
            break;
        CPlatformFile* file = m_files[i];
        if (!file->Transfer(read, at, length, buffer)) {
            *error = file->GetLastError();
            SendEvent(read ? ImageOpRead : ImageOpWrite, offset, length);
            return false;
        }
        return true;
    }
    SendEvent(ImageOpSeek, offset, length);
    return false;
}

CPlatformFile* CImageHandle::FileAt(quint64 offset, quint64* at, quint64* left) const
{
    for (int i = 0; i < m_sizes.size() && i < m_files.size(); ++i) {
        if (offset < m_sizes[i]) {
            *at = offset;
            *left = m_sizes[i] - offset;
            return m_files[i];
        }
        offset -= m_sizes[i];
    }
    return nullptr;
}

bool CImageHandle::MapToFile(quint64, quint32, CPlatformFile**, quint64*, quint32*)
{
    return false;
}
