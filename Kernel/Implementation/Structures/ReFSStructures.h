#pragma once

// ReFS metadata pages and the B+ tree nodes inside them, in both on-disk
// layouts: version 1 (16 KiB blocks) and version 3 (clusters, virtual cluster
// numbers translated through the container table). The walk hands out the rows
// of a table, with rows carved from a leaf's free space after the live ones;
// the directory readers turn a directory table's rows into files and folders.
// Everything here only reads. The volume supplies pages through ReFSPageSource.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>
#include <QtGlobal>

struct ReFSTableRef {
    quint64 tableId = 0;
    quint64 address[4] = {0, 0, 0, 0};
    quint64 carried = 0;
    // 0: the page's checksum is not compared.
    quint64 checksum = 0;

    bool operator==(const ReFSTableRef& o) const;
};

struct ReFSExtent {
    quint64 fileUnit = 0;
    quint64 count = 0;
    // As stored; translated only when runs are built.
    quint64 volumeUnit = 0;
};

struct ReFSDirRow {
    QString name;
    // The folder's own table id; 0 for a file.
    quint64 id = 0;
    quint32 attributes = 0;
    QDateTime times[4];
    quint64 size = 0;
    quint64 allocated = 0;
    QVector<ReFSExtent> extents;
};

// The optional outputs of one walk; a null member is not requested.
struct ReFSNodeWalk {
    QVector<ReFSTableRef>* children = nullptr;
    QByteArray* header = nullptr;
    QVector<QByteArray>* keys = nullptr;
    QVector<QByteArray>* values = nullptr;
    int* liveCount = nullptr;
    QVector<ReFSExtent>* extents = nullptr;
};

// What the walks need of the volume.
class ReFSPageSource {
public:
    virtual ~ReFSPageSource() = default;
    virtual bool IsVersion3() const = 0;
    virtual quint32 ClusterBytes() const = 0;
    virtual quint32 VolumeSignature() const = 0;
    virtual void NoteValueInKey() = 0;
    virtual bool ValueInKeySeen() const = 0;
    virtual quint64 TranslateCluster(quint64 cluster) const = 0;
    // A page of the four (already translated) addresses into buffer, sized to
    // ReFS_PageBufferSize.
    virtual bool ReadPage(const quint64 address[4], QByteArray* buffer, int* error) = 0;
    // Child pages one walk may visit at most: the pages the volume can hold.
    virtual quint64 PageBudget() const = 0;
};

namespace ReFS {
constexpr quint32 BlockV1 = 16384;
constexpr quint32 PageHeaderV1 = 0x30;
constexpr quint32 PageHeaderV3 = 0x50;
constexpr int RefLengthV1 = 24;
constexpr int RefLengthV3 = 48;
constexpr quint32 FileRow = 0x10030;
constexpr quint32 FolderRow = 0x20030;
constexpr int FileHeaderLength = 168;
// Deepest tree accepted; real trees are a few levels deep.
constexpr int MaxDepth = 16;
} // namespace ReFS

quint32 ReFS_Crc32c(const void* data, size_t length);
quint64 ReFS_Crc64(const void* data, size_t length);
QDateTime ReFS_FileTimeToDateTime(quint64 fileTime);
QString ReFS_TableName(bool version3, quint64 tableId);
bool ReFS_IsDirectoryTable(quint64 tableId);

// Bytes a page buffer holds: max(cluster size, 16 KiB).
quint32 ReFS_PageBufferSize(quint32 clusterBytes);
// Bytes of one version-3 page: one cluster from 16 KiB up, else four clusters.
quint32 ReFS_PageSizeV3(quint32 clusterBytes);

// A stored page reference; false when malformed (version 3 cluster rule).
bool ReFS_ParseRefV1(const char* bytes, size_t length, ReFSTableRef* out);
bool ReFS_ParseRefV3(const char* bytes, size_t length, quint32 clusterBytes, ReFSTableRef* out);
// The version-3 rule for the four cluster numbers of a page.
bool ReFS_ClusterRuleV3(const quint64 address[4], quint32 clusterBytes);

bool ReFS_WalkNodeV1(const char* node, size_t size, bool directoryLike, ReFSPageSource* volume,
                     const ReFSNodeWalk& out);
bool ReFS_WalkNodeV3(const char* node, size_t size, bool directoryLike, ReFSPageSource* volume,
                     const ReFSNodeWalk& out);
bool ReFS_ReadTablePageV1(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress,
                          quint64 expectedChecksum, const ReFSNodeWalk& out);
bool ReFS_ReadTablePageV3(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress,
                          quint64 expectedChecksum, const ReFSNodeWalk& out);
// Either layout, as the volume says.
bool ReFS_ReadTablePage(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress,
                        quint64 expectedChecksum, const ReFSNodeWalk& out);
// The table id of a page, 0 when the page is too short.
quint64 ReFS_PageTableId(const QByteArray& page, bool version3);

// skippedLive, when given, receives the positions of live rows that did not
// decode; those rows are left out and the rest is listed. Without it, such a
// row fails the read.
bool ReFS_ReadDirectoryV1(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress,
                          quint64 expectedChecksum, QVector<ReFSTableRef>* children, QVector<ReFSDirRow>* rows,
                          QVector<int>* skippedLive = nullptr);
bool ReFS_ReadDirectoryV3(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress,
                          quint64 expectedChecksum, QVector<ReFSTableRef>* children, QVector<ReFSDirRow>* rows,
                          QVector<int>* skippedLive = nullptr);
