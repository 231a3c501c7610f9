#pragma once

// Base of the disk image readers and writers. The device keeps and deletes its
// handle. A handle whose total is 0 after construction could not open its image;
// GetOpenError then says why, when the handle knows more than "does not open".

#include "KernelEnums.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

class cKernelRoot;
class CPlatformFile;
class cStorage;
namespace Platform {
struct ReadPiece;
}

class CImageHandle {
public:
    explicit CImageHandle(cKernelRoot* root) : m_root(root) {}
    virtual ~CImageHandle();

    virtual QByteArray QueryLayout(const QByteArray& request)
    {
        Q_UNUSED(request);
        return QByteArray();
    }
    virtual bool IsWritable() { return m_writable; }
    // Sector transfer relative to the image start; the device clips the count.
    virtual bool ReadWrite(bool read, quint64 sector, quint32 count, char* buffer, int* error) = 0;
    // A read from sector on into the pieces in turn (whole sectors each; a
    // piece without a buffer passes its sectors over). Images that can take
    // several buffers in one file read do so; this one reads piece by piece.
    virtual bool ReadPieces(quint64 sector, const Platform::ReadPiece* pieces, int count, int* error);
    // Where a run of sectors from sector on lies as plain bytes in one file:
    // the file, the byte offset and how many of the count sectors lie there in
    // a row. False where the bytes are not stored as they read (the default).
    virtual bool MapToFile(quint64 sector, quint32 count, CPlatformFile** file, quint64* offset, quint32* sectors);
    virtual StorageKind GetStorageKind() const = 0;
    // Whether ReadWrite may be called from several threads at once.
    virtual bool ServesParallelReads() const { return false; }

    quint64 GetTotalSectors() const { return m_totalSectors; }
    quint8 GetSectorShift() const { return m_sectorShift; }
    quint32 GetSectorSize() const { return 1u << m_sectorShift; }
    QStringList GetFileNames() const;
    QStringList GetFilePaths() const { return GetFileNames(); }
    const QVector<CPlatformFile*>& GetFiles() const { return m_files; }
    const QString& GetOpenError() const { return m_openError; }

    // Empties files (without deleting) and opens every path as an ordinary file.
    // False for an empty list or at the first file that does not open; the files
    // opened so far stay in the vector for the caller to delete.
    static bool OpenImageFileList(cKernelRoot* root, const QStringList& paths, QVector<CPlatformFile*>* files);

    // "Image (" + the only path, or first ",...," last, + ")".
    static QString DisplayText(const QStringList& paths);
    QString DisplayText() const { return DisplayText(GetFileNames()); }

protected:
    // Opens the holder view or the listed files into m_files; false when any
    // fails (the handle keeps what opened, so the destructor closes it).
    bool OpenFiles(const QStringList& paths, cStorage* holder);
    // Takes every file's size into m_sizes; false when one cannot be read.
    bool TakeFileSizes();
    // Sends a platform event naming the image (or the given text), error 1.
    void SendEvent(int operation, quint64 position, quint64 length, const QString& path = QString()) const;

    // The files addressed as one byte stream in list order (m_sizes). A transfer
    // never crosses a file boundary.
    bool ReadAt(quint64 offset, quint32 length, void* buffer, int* error);
    bool TransferAt(bool read, quint64 offset, quint32 length, void* buffer, int* error);
    // The file that holds the byte at offset of that stream, the offset in it
    // and how many bytes from there it holds; null past the end.
    CPlatformFile* FileAt(quint64 offset, quint64* at, quint64* left) const;
    quint64 StreamSize() const;

    cKernelRoot* m_root;
    quint8 m_sectorShift = 9;
    QVector<CPlatformFile*> m_files;
    QVector<quint64> m_sizes;
    bool m_writable = true;
    quint64 m_totalSectors = 0;
    QString m_openError;
};

// Platform operations the handles report.
enum ImagePlatformOp : int {
    ImageOpSeek = 20,
    ImageOpRead = 21,
    ImageOpWrite = 22
};
