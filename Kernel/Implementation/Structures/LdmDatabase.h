#pragma once

// The database of a dynamic disk (LDM): the private header, the table of
// contents, the database header and its 128-byte records, which describe the
// disks, partitions, components and volumes of the disk group. Big-endian.

#include "VolumeManager.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

constexpr size_t kLdmPrivateHeaderBytes = 391;
constexpr size_t kLdmTocBlockBytes = 104;
constexpr size_t kLdmVmdbBytes = 197;
constexpr size_t kLdmVblkBytes = 128;
constexpr quint64 kLdmBackupHeaderSector = 6;
// A dynamic disk keeps its whole database in 1 MiB; its configuration is part of it.
constexpr quint64 kLdmDatabaseBytes = 1u << 20;

struct LdmPrivateHeader {
    QString diskId;
    QByteArray groupId;     // up to the terminating zero
    QByteArray groupName;
    quint64 dataStart = 0;
    quint64 dataSize = 0;
    quint64 metaStart = 0;
    quint64 metaSize = 0;
    quint64 tocSectors[2] = {};   // primary, backup
};

// True for a header with its signature, version 2.11 or later and checksum.
bool DecodeLdmPrivateHeader(const void* data, size_t size, LdmPrivateHeader* header);

struct LdmTocBlock {
    bool signatureOk = false;
    bool checksumOk = false;
    quint64 configStart = 0;
    quint64 configSize = 0;
};
bool DecodeLdmTocBlock(const void* data, size_t size, LdmTocBlock* toc);

struct LdmVmdb {
    bool signatureOk = false;
    quint32 totalRecords = 0;
    quint32 vblkSize = 0;
    quint32 firstOffset = 0;
    quint16 updateStatus = 0;
    QByteArray groupName;
    QByteArray groupId;
};
bool DecodeLdmVmdb(const void* data, size_t size, LdmVmdb* vmdb);

// Takes the database records one by one and builds the group from them. Every
// fault is a message naming the device.
class LdmRecordSet {
public:
    LdmRecordSet(const LdmVmdb& vmdb, quint32 recordCount, const QString& device, QStringList* messages)
        : m_vmdb(vmdb), m_count(recordCount), m_device(device), m_messages(messages)
    {
    }
    void Add(quint32 index, const void* record, size_t size);
    // After the last record: the group with its members, extents, layouts and volumes.
    VolumeManagerGroup Build();

    struct Object {
        quint64 id = 0;
        int kind = 0;   // 0 disk, 1 partition, 2 component, 3 volume
        int position = -1;
        QString text;   // disk GUID, or the name
        quint64 diskId = 0;
        quint64 start = 0;
        quint64 size = 0;
        quint64 parent = 0;
        quint64 column = 0;
        quint64 volumeOffset = 0;
        int diskPosition = -1;
        int raidKind = 0;
        quint64 declaredChildren = 0;
        quint64 stripeSize = 0;
        QVector<int> children;
    };

private:
    struct Fragment {
        quint32 index;
        quint32 group;
        quint16 number;
        quint16 count;
        quint8 flags;
        quint8 type;
        quint32 dataLength;
        QByteArray data;
    };
    void Report(const char* text, quint32 index);
    void Parse(quint32 index, quint8 flags, quint8 type, const QByteArray& data);

    LdmVmdb m_vmdb;
    quint32 m_count;
    QString m_device;
    QStringList* m_messages;
    QVector<Fragment> m_pending;
    QVector<Object> m_objects;
};
