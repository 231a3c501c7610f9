#pragma once

// The GUID partition table as a template: the header sector and the 128
// entries that follow it, each named after its size and its type.

#include "Model.h"

namespace HexEditor {
namespace Templates {

class GptModel : public Model {
    Q_OBJECT
public:
    explicit GptModel(Storage* storage, QObject* parent = nullptr);

    bool isTemplate() const override { return true; }
    void rebuild() override;

    // Bytes of the header sector and the sectors of 128 entries; 0 for a
    // sector smaller than one entry, where no table can be laid out.
    static int recordSizeFor(quint32 sectorSize);
};

// The display name of a partition type GUID given in its on-disk byte order;
// empty for a type the table does not know.
QString gptPartitionTypeName(const QByteArray& typeGuid);

} // namespace Templates
} // namespace HexEditor
