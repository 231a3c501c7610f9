#pragma once

// The image creation job (kind 10): copies a range of sectors of a device,
// partition or volume into numbered piece files (".001", ".002" ...), either
// as the raw sectors (level 0) or in the kernel's own compressed format
// (levels 1 to 9), with an optional descriptor text beside them.
//
// In the own format a reader thread reads the source ahead and checksums it,
// worker threads compress the blocks (one per processor the process may use),
// and the job writes them in order and asks the user; in the raw form a reader
// thread reads and checksums the next blocks while the job writes. Sectors
// that cannot be read and are ignored go into the image as zeros; their ranges
// are logged, listed in the descriptor and counted in the final event.

#include "CIniDocument.h"
#include "CProcess.h"

#include <QPair>
#include <QStringList>
#include <QVector>

#include <memory>

class CDevice;
class CPlatformFile;
class CVolume;
class ImageBlockPool;

class Thread_CreateImage : public CProcess {
public:
    // The started job, or null when the arguments or the source are refused.
    static QThread* Start(cStorage* source, const QString& imagePath, const QString& descriptorPath,
                          quint64 firstSector, quint64 sectorCount, const QString& description, quint8 level,
                          quint32 blockBytes, quint64 splitBytes, bool lockSource, bool quietLock, bool quietRead,
                          bool overwriteAll);
    ~Thread_CreateImage() override;

    quint64 Prepare(int* unit) override;
    bool Step(quint64 position, quint64* advance) override;
    void Finish() override;

    // Read on the job's thread, or by others once it has ended.
    const QStringList& GetPieces() const { return m_pieces; }
    // Source sectors (absolute first sector, count) that went into the image as zeros.
    const QVector<QPair<quint64, quint64>>& GetUnreadRanges() const { return m_unread; }

    // "/a/b/img" -> "/a/b/", with native separators.
    static QString FolderOf(const QString& path);

private:
    Thread_CreateImage(cKernelRoot* root, cStorage* source, CDevice* device);

    bool IsCompressed() const { return m_level != 0; }
    void BuildHeader();
    void BuildDescriptorParams();
    bool CreateFolders();
    bool LockSourceVolumes();
    void UnlockVolumes();
    bool Fail();
    bool HandleReadError(quint64 position, quint32 sectors, int error, char* buffer);
    void ZeroUnreadable(quint64 position, quint32 sectors, char* buffer);
    bool WriteOldestBlock(bool wait);
    bool WritePiece(const char* data, quint32 length, quint64 sourceBytes, bool dataBlock);
    bool WriteAt(quint64 offset, const char* data, quint32 length);
    bool PreparePiece(quint32 length);
    bool PieceWritten(quint32 length, quint64 sourceBytes, bool dataBlock);
    bool ClosePiece();
    bool OpenPiece();
    bool WriteIndexRecord();
    bool WriteTrailer();
    void SaveDescriptor();
    quint64 FreeSpace();
    quint64 KnownFreeSpace(quint32 length);
    void SpaceUsed(quint32 length);
    quint64 DestinationFileLimit();
    void LogUnreadRanges();
    void SendEvent(int kind);

    cStorage* m_source;
    CDevice* m_device;
    QString m_imagePath;
    QString m_descriptorPath;
    quint64 m_firstSector = 0;
    quint64 m_count = 0;
    QString m_description;
    quint8 m_level = 0;
    quint32 m_sectorSize = 512;
    quint8 m_shift = 9;
    quint32 m_sectorsPerBlock = 1;
    quint32 m_blockBytes = 512;
    quint64 m_splitBytes = 0;
    bool m_lockSource = false;
    bool m_quietLock = false;
    bool m_quietRead = false;
    bool m_overwriteAll = false;

    QByteArray m_header;
    QByteArray m_strings;
    quint32 m_checksum = 1;
    quint64 m_perRecord = 0;             // E
    QVector<quint64> m_topTable;
    QVector<quint64> m_index;
    std::unique_ptr<char[]> m_recordBuffer;
    std::unique_ptr<ImageBlockPool> m_pool;

    std::unique_ptr<CPlatformFile> m_file;
    quint64 m_pieceBytes = 0;
    quint64 m_earlierBytes = 0;
    quint64 m_pieceLimit = 0;
    quint64 m_lastSourceBytes = 0;
    CVolume* m_destination = nullptr;
    bool m_spaceKnown = false;
    QString m_spaceFolder;
    quint64 m_spaceLeft = 0;
    quint64 m_spaceSinceQuery = 0;
    QVector<CVolume*> m_locked;
    QStringList m_pieces;
    CreateImageEvent m_event;
    CIniDocument m_descriptor;
    QVector<QPair<quint64, quint64>> m_unread;
    quint64 m_unreadSectors = 0;
    // A failed preparation or step: no trailer, descriptor or final event then.
    bool m_failed = false;
};
