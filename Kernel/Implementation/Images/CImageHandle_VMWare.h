#pragma once

// VMDK images of hosted sparse extents: one monolithic sparse file with its
// embedded descriptor, or a text descriptor listing sparse extent files in its
// own folder. Reads and writes in place; a new grain is appended to its extent
// file and both copies of its grain table are rewritten. Little-endian.

#include "CImageHandle.h"
#include "Structures/VmdkDescriptor.h"
#include "Structures/VmdkSparseHeader.h"

#include <QMutex>

struct VmdkGrainTable {
    QVector<quint32> entries;   // empty while not loaded, and for a table never allocated
    qint64 primary = 0;         // sector through the grain directory; -1 when that copy failed
    qint64 redundant = 0;       // sector through the redundant directory; -1 when that copy failed
    bool allocated = true;      // false: the directory holds no table (reads as zeros)
};

struct VmdkExtent {
    CPlatformFile* file = nullptr;
    quint8 grainShift = 7;
    quint64 start = 0;
    quint64 sectors = 0;
    quint32 endSector = 0;
    bool noAccess = false;
    QVector<VmdkGrainTable> tables;
};

class CImageHandle_VMWare : public CImageHandle {
public:
    CImageHandle_VMWare(cKernelRoot* root, const QStringList& files, cStorage* holder);
    ~CImageHandle_VMWare() override;

    bool ReadWrite(bool read, quint64 sector, quint32 count, char* buffer, int* error) override;
    StorageKind GetStorageKind() const override { return StorageKindVMware; }

    // Reads the text descriptor of length bytes at offset; true when it
    // decodes and every extent is sparse. *refusedKind gets the kind of the
    // first extent that is not (FLAT, ZERO, ...). A descriptor text that goes
    // on past Vmdk::kMaxDescriptorBytes is not read at all: false, with
    // *tooLong set.
    static bool ParseDescriptor(CPlatformFile* file, quint64 offset, quint64 length, VmdkDescriptor* descriptor,
                                QString* refusedKind = nullptr, bool* tooLong = nullptr);
    // True when an extent name stays inside the descriptor's folder.
    static bool IsConfinedName(const QString& name);
    // Checks the 79 header bytes; an empty text when they are usable.
    static QString CheckHeader(const QByteArray& header);

    const QVector<VmdkExtent>& GetExtents() const { return m_extents; }

private:
    bool Open(const QStringList& paths, cStorage* holder);
    bool OpenExtent(CPlatformFile* file, const VmdkDescriptorExtent* line, bool single, const QString& refusedKind);
    void LoadTables(VmdkExtent* extent, quint64 directoryAt, quint64 redundantAt, quint64 fileSize);
    bool TransferInExtent(int index, bool read, quint64 sector, quint32 count, char* buffer, int* error);
    bool TransferInGrain(int index, bool read, quint64 sector, quint32 count, char* buffer, int* error);
    bool ReadGrainRun(int index, quint64 sector, quint64 available, char* buffer, quint32* sectors, int* error);
    bool WriteTable(VmdkExtent* extent, const VmdkGrainTable& table, int* error);
    QString ExtentText(const VmdkExtent& extent) const;

    QVector<VmdkExtent> m_extents;
    QByteArray m_grain;
    int m_cachedExtent = -1;
    qint64 m_cachedGrain = -1;
    QMutex m_grainLock;   // transfers may come from several threads (RAID over images)
};
