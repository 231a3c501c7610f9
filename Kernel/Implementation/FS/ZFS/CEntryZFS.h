#pragma once

// A file or folder of a ZFS pool. The volume builds the whole tree when it
// mounts, so an entry never reads children of its own. It keeps its object's
// dnode and its level-0 data blocks; a symbolic link's target or a small file
// held inside the dnode is kept as resident bytes. Size, mode and times come
// from the bonus buffer: system attributes on newer pools, the znode record
// on older ones.

#include "CEntry.h"
#include "ZfsObjects.h"

#include <QByteArray>
#include <QVector>

#include <memory>

class CVolumeZFS;

class CEntryZFS : public CEntry {
public:
    // State flags of the family (the volume adds 0x40 and 0x80 for folders).
    static constexpr quint32 StateBadMode = 0x002;
    static constexpr quint32 StateShortData = 0x004;
    static constexpr quint32 StateNoBlocks = 0x008;
    static constexpr quint32 StateBadBonusHeader = 0x100;
    static constexpr quint32 StateBadBonus = 0x200;
    static constexpr quint32 StateBadType = 0x400;
    static constexpr quint32 StateBadBlock = 0x800;

    static constexpr quint32 AttrReadOnly = 0x1;
    static constexpr quint32 AttrHidden = 0x2;
    static constexpr quint32 AttrFolder = 0x10;
    static constexpr quint32 AttrCompressed = 0x800;
    static constexpr quint32 AttrEncrypted = 0x4000;
    static constexpr quint32 AttrDeduplicated = 0x10000;
    static constexpr quint32 AttrResident = 0x10000000;
    static constexpr quint32 AttrNotPublic = 0x40000000;

    CEntryZFS(qint64 index, CVolumeZFS* volume, CEntry* parent, const QString& name, const ZfsDnode* dnode,
              const QVector<ZfsBlockPointer>* blocks, quint32 attributes, quint32 stateFlags);
    ~CEntryZFS() override;

    bool GetClusterRuns(QVector<quint64>* starts, QVector<quint64>* counts) override;
    bool GetSectorRuns(QVector<quint64>* starts, QVector<quint64>* counts) override;
    quint64 GetFirstSector() override;
    bool ReadData(quint64 offset, quint32 length, char* buffer, int* error) override;
    bool WriteData(quint64 offset, quint32 length, const char* buffer, int* error) override;
    bool ReadChildren() override;
    bool SaveToStream(CStateStream* stream) override;
    bool LoadFromStream(CStateStream* stream, int version) override;
    void ReleaseChildren() override {}

    const ZfsDnode* Dnode() const { return m_dnode.get(); }
    const QVector<ZfsBlockPointer>& Blocks() const { return m_blocks; }
    const QByteArray& Resident() const { return m_resident; }

private:
    struct Attributes {
        quint64 mode = 0, size = 0, atime = 0, mtime = 0, crtime = 0;
        QByteArray link;   // a symbolic link's target kept in the bonus
        bool oneWordHeader = false;
    };
    bool ReadBonus(Attributes* out);
    void TakeFileData(const Attributes& attributes);
    void Report(const QString& text);
    // After a load: the resident bytes and block offsets made again from the
    // dnode and blocks, the saved attributes, flags and size kept.
    void RestoreReadState();
    // The logical bytes of the block at index; false with error set.
    bool LoadBlock(int index, QByteArray* data, int* error);

    CVolumeZFS* m_volume;
    quint64 m_serial;   // names the entry in the volume's kept block
    std::unique_ptr<ZfsDnode> m_dnode;
    QVector<ZfsBlockPointer> m_blocks;
    QVector<quint64> m_starts;   // file offset of each block, and the end
    QByteArray m_resident;
    // Bytes past the blocks up to the size read as zeros (a sparse tail).
    bool m_zeroTail = false;
    bool m_quiet = false;   // no messages while a loaded entry is restored
};
