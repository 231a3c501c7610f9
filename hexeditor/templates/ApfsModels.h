#pragma once

// APFS as templates, over little-endian records laid as flat lists: the
// container superblock and the volume superblock (each beside a copy), and an
// inode value after a 32-byte object header. Every APFS object keeps a
// Fletcher-64 checksum over its whole block in its first eight bytes: an edit
// also rewrites the checksum of the object it lands in, or is refused where
// that object cannot be told (a checksum that does not match before the edit,
// an edit across two blocks, the checksum itself).
// The physical block addresses of the superblocks are links, each only while
// it names a block of the container.

#include "Model.h"

namespace HexEditor {
namespace Templates {

class ApfsObjectModel : public Model {
    Q_OBJECT
public:
    explicit ApfsObjectModel(Storage* storage, QObject* parent = nullptr);

    bool isTemplate() const override { return true; }
    QString refusedEdit(int offset, const QByteArray& bytes, bool copy) override;
    QVariantList dependentChanges(int offset, int size) override;

    // The Fletcher-64 an object keeps over its block (bytes 8 to the end).
    static quint64 objectChecksum(const QByteArray& block);

protected:
    // The object starts at the template position (else it is the block the
    // position lies in).
    virtual bool objectAtPosition() const { return true; }
    // A block size to try first (the container superblock's own field).
    virtual quint32 preferredBlockSize(const QByteArray&) const { return 0; }

private:
    quint64 m_objectAt = 0;
    QByteArray m_object;
};

class ApfsBootModel : public ApfsObjectModel {
    Q_OBJECT
public:
    explicit ApfsBootModel(Storage* storage, QObject* parent = nullptr);
    void rebuild() override;

protected:
    quint32 preferredBlockSize(const QByteArray& record) const override;
};

class ApfsFSysModel : public ApfsObjectModel {
    Q_OBJECT
public:
    explicit ApfsFSysModel(Storage* storage, QObject* parent = nullptr);
    void rebuild() override;
};

class ApfsINodeModel : public ApfsObjectModel {
    Q_OBJECT
public:
    explicit ApfsINodeModel(Storage* storage, QObject* parent = nullptr);
    void rebuild() override;

protected:
    bool objectAtPosition() const override { return false; }
};

} // namespace Templates
} // namespace HexEditor
