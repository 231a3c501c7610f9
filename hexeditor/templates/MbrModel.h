#pragma once

// The master boot record (or an extended boot record) as a template: boot
// code, disk serial, the four partition entries named after their contents,
// and the boot signature.

#include "Model.h"

namespace HexEditor {
namespace Templates {

class MbrModel : public Model {
    Q_OBJECT
public:
    explicit MbrModel(Storage* storage, QObject* parent = nullptr);

    bool isTemplate() const override { return true; }
    void rebuild() override;
};

} // namespace Templates
} // namespace HexEditor
