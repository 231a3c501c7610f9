#pragma once

// Ext2/3/4 as templates: the superblock (beside a copy, usually a backup) and
// one inode. Each shows the rows its own features give: the superblock's
// feature sets choose its shape, an inode's flags choose between block
// pointers, an extent tree and inline data. On a file system with metadata
// checksums an edit also rewrites the record's checksum; where the checksum
// cannot be worked out the edit is refused.

#include "Model.h"

namespace HexEditor {
namespace Templates {

class ExtBootModel : public Model {
    Q_OBJECT
public:
    explicit ExtBootModel(Storage* storage, QObject* parent = nullptr);

    bool isTemplate() const override { return true; }
    void rebuild() override;
    QVariantList dependentChanges(int offset, int size) override;

    // The shape a superblock's features call for (FsExt2, FsExt3 or FsExt4);
    // fallback when the bytes are no Ext superblock.
    static int shapeOf(const QByteArray& record, int fallback);
    // s_checksum as metadata_csum wants it over the first 1020 bytes.
    static quint32 superBlockChecksum(const QByteArray& record);

private:
    int m_kind;
};

class ExtInodeModel : public Model {
    Q_OBJECT
public:
    explicit ExtInodeModel(Storage* storage, QObject* parent = nullptr);

    bool isTemplate() const override { return true; }
    void rebuild() override;
    QString refusedEdit(int offset, const QByteArray& bytes, bool copy) override;
    QVariantList dependentChanges(int offset, int size) override;

    // The record size for an inode size read from disk: 128 to 65536 bytes.
    static int boundedInodeSize(quint32 inodeSize);
    // The checksum of an inode (seed: the file system's, already chained with
    // the inode number and generation); lo in the low half.
    static quint32 inodeChecksum(quint32 seed, const QByteArray& inode);

private:
    struct Seal {
        bool needed = false;
        quint32 seed = 0;
        QString refusal;
    };
    // What keeping the checksum of the inode at the primary position takes.
    Seal sealFor(const QByteArray& inode) const;
    Seal m_seal;
};

} // namespace Templates
} // namespace HexEditor
