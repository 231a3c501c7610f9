#pragma once

// XFS as templates, over 512-byte big-endian records: the superblock (beside
// a copy), the free-space and inode headers of an allocation group, and the
// core of an inode (its times 64-bit nanosecond counts where the inode
// keeps big timestamps). Version 5 file systems add rows and a CRC to each; on
// them an edit also rewrites the CRC, or is refused where the CRC's extent
// cannot be known.

#include "Model.h"

namespace HexEditor {
namespace Templates {

// What the four XFS templates share: the byte order and the CRC upkeep.
class XfsModel : public Model {
    Q_OBJECT
public:
    explicit XfsModel(Storage* storage, QObject* parent = nullptr);

    bool isTemplate() const override { return true; }
    QString refusedEdit(int offset, const QByteArray& bytes, bool copy) override;
    QVariantList dependentChanges(int offset, int size) override;

    // The superblock at the start of the storage; empty when it is no XFS one.
    static QByteArray fileSystemSuperBlock(Storage* storage);
    static bool isVersion5(const QByteArray& superBlock);
    // The CRC a v5 structure keeps at crcAt over all of bytes.
    static quint32 structureCrc(const QByteArray& bytes, int crcAt);

protected:
    // Where the record keeps its CRC.
    virtual int crcAt() const = 0;
    // How many bytes from the record's start the CRC covers; 0 when the
    // record keeps none; -1 (with the reason) when that cannot be told.
    virtual qint64 crcSpan(const QByteArray& edited, QString* reason) = 0;

private:
    qint64 m_span = 0;
    QByteArray m_beyond; // the covered bytes after the record
};

class XfsBootModel : public XfsModel {
    Q_OBJECT
public:
    explicit XfsBootModel(Storage* storage, QObject* parent = nullptr);
    void rebuild() override;

protected:
    int crcAt() const override { return 224; }
    qint64 crcSpan(const QByteArray& edited, QString* reason) override;
};

class XfsAgfModel : public XfsModel {
    Q_OBJECT
public:
    explicit XfsAgfModel(Storage* storage, QObject* parent = nullptr);
    void rebuild() override;

protected:
    int crcAt() const override { return 216; }
    qint64 crcSpan(const QByteArray& edited, QString* reason) override;
};

class XfsAgiModel : public XfsModel {
    Q_OBJECT
public:
    explicit XfsAgiModel(Storage* storage, QObject* parent = nullptr);
    void rebuild() override;

protected:
    int crcAt() const override { return 312; }
    qint64 crcSpan(const QByteArray& edited, QString* reason) override;
};

class XfsDinModel : public XfsModel {
    Q_OBJECT
public:
    explicit XfsDinModel(Storage* storage, QObject* parent = nullptr);
    void rebuild() override;

protected:
    int crcAt() const override { return 100; }
    qint64 crcSpan(const QByteArray& edited, QString* reason) override;
};

} // namespace Templates
} // namespace HexEditor
