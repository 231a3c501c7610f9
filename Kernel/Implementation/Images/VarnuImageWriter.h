#pragma once

// Writes one image of the kernel's own compressed format into a created file,
// block by block: header and strings first, each group's index record after its
// last block, the trailer at the end.

#include <QByteArray>
#include <QString>
#include <QVector>

class CPlatformFile;

struct VarnuImageInfo {
    quint64 firstSector = 0;
    quint64 sectorCount = 0;
    quint8 sectorShift = 9;
    QByteArray mediaCode;          // "FLP", "FIX", "REM", "CDR" or empty
    quint32 sectorsPerTrack = 63;
    quint32 tracksPerCylinder = 255;
    QString description;
    QString biosName;
    QString biosVersion;
    QString serialNumber;
    QByteArray kernelVersion;      // cut to 8 bytes
    quint32 creationTime = 0;
    quint32 sectorsPerBlock = 128;
};

class VarnuImageWriter {
public:
    VarnuImageWriter(CPlatformFile* file, const VarnuImageInfo& info, int level);

    // Header and strings; false when the geometry is unusable or the write fails.
    bool Begin();
    // The next block's sectors: a whole block, or the rest for the last one.
    bool AddBlock(const char* data, quint32 bytes);
    // Last index record and trailer; false unless every sector was added.
    bool Finish();

    static QByteArray BuildHeader(const VarnuImageInfo& info, quint32 checksumSlot);
    static QByteArray BuildStrings(const VarnuImageInfo& info);

private:
    bool Append(const void* data, quint64 bytes);
    bool WriteIndexRecord();

    CPlatformFile* m_file;
    VarnuImageInfo m_info;
    int m_level;
    quint64 m_offset = 0;
    quint64 m_sectorsDone = 0;
    quint32 m_blockBytes = 0;
    quint32 m_sourceAdler = 1;
    QVector<quint64> m_group;
    QVector<quint64> m_records;
    QByteArray m_compressed;
};
