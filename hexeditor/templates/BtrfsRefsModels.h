#pragma once

// The Btrfs superblock and the ReFS boot sector and directory entry as
// templates. An edit of the Btrfs superblock also rewrites its checksum; one
// of a kind not computed here refuses the edit.

#include "Model.h"

namespace HexEditor {
namespace Templates {

class BtrSuperBlockModel : public Model {
    Q_OBJECT
public:
    explicit BtrSuperBlockModel(Storage* storage, QObject* parent = nullptr);

    bool isTemplate() const override { return true; }
    void rebuild() override;
    QString refusedEdit(int offset, const QByteArray& bytes, bool copy) override;
    QVariantList dependentChanges(int offset, int size) override;

    // The CRC-32C the superblock keeps in its first four bytes.
    static quint32 superBlockCrc(const QByteArray& record);
};

class RefsBootModel : public Model {
    Q_OBJECT
public:
    explicit RefsBootModel(Storage* storage, QObject* parent = nullptr);

    bool isTemplate() const override { return true; }
    void rebuild() override;
};

class RefsEntryModel : public Model {
    Q_OBJECT
public:
    explicit RefsEntryModel(Storage* storage, QObject* parent = nullptr);

    bool isTemplate() const override { return true; }
    void rebuild() override;
};

} // namespace Templates
} // namespace HexEditor
