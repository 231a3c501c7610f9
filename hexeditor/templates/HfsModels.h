#pragma once

// HFS+ as templates, over big-endian records: the volume header (beside a
// copy, usually the alternate header), one node of the catalog B-tree walked
// record by record, and one catalog record read as a file record. The two
// catalog templates take their record size, a whole node, from the volume;
// off HFS+ they stay empty. A node's walk is bounded by its record count and
// its size: a damaged node shows the records that can be read and ends with
// "Node is invalid".

#include "Model.h"

namespace HexEditor {
namespace Templates {

class HfsBootModel : public Model {
    Q_OBJECT
public:
    explicit HfsBootModel(Storage* storage, QObject* parent = nullptr);

    bool isTemplate() const override { return true; }
    void rebuild() override;
};

// What the two catalog templates share: the node size and index key length
// of the storage's HFS+ volume.
class HfsCatalogModel : public Model {
    Q_OBJECT
public:
    explicit HfsCatalogModel(Storage* storage, QObject* parent = nullptr);

    bool isTemplate() const override { return true; }
    bool isUsable() const { return m_usable; }
    qint32 indexKeyLength() const { return m_indexKeyLength; }

protected:
    // Reads the node at the position; false (and no tree) when the model is
    // not usable, the node lies past the storage or cannot be read whole.
    bool readNode();

private:
    qint32 m_indexKeyLength = -1;
    bool m_usable = false;
};

class HfsCatalogFileModel : public HfsCatalogModel {
    Q_OBJECT
public:
    explicit HfsCatalogFileModel(Storage* storage, QObject* parent = nullptr);
    void rebuild() override;
};

class HfsFileRecordModel : public HfsCatalogModel {
    Q_OBJECT
public:
    explicit HfsFileRecordModel(Storage* storage, QObject* parent = nullptr);
    void rebuild() override;
};

} // namespace Templates
} // namespace HexEditor
