#pragma once

// FAT boot sectors as templates. The FAT12/16 sector has a field tree that
// never changes, so only its bytes are read again; the FAT32 sector sits
// beside a second copy (usually its backup) and leads to the root folder and
// to that backup.

#include "Model.h"
#include "RowTable.h"

namespace HexEditor {
namespace Templates {

// A template whose rows never depend on the record: the tree stands from the
// constructor on, also where no record fits (its values then stay blank).
class FixedLayoutModel : public Model {
    Q_OBJECT
public:
    bool isTemplate() const override { return true; }
    void rebuild() override;

protected:
    FixedLayoutModel(Storage* storage, QObject* parent, const FieldRow* rows, int count, QList<int> expandedRows);

private:
    void build();

    const FieldRow* m_rows;
    int m_count;
    QList<int> m_expanded;
};

class FatBootModel : public FixedLayoutModel {
    Q_OBJECT
public:
    explicit FatBootModel(Storage* storage, QObject* parent = nullptr);
};

class Fat32BootModel : public Model {
    Q_OBJECT
public:
    explicit Fat32BootModel(Storage* storage, QObject* parent = nullptr);

    bool isTemplate() const override { return true; }
    void rebuild() override;

    // The first byte of the root folder's first cluster, counted from the
    // volume's first byte, by the sums FAT32 readers use (32-bit wrap where
    // they wrap); sectorSize is the storage's.
    static quint64 rootFolderOffset(const QByteArray& record, quint64 sectorSize);
};

} // namespace Templates
} // namespace HexEditor
