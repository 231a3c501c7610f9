#pragma once

// exFAT as templates: the boot sector, and one directory entry laid out by
// the kind its type byte names (generic primary and secondary layouts for the
// kinds without one of their own).

#include "Model.h"

namespace HexEditor {
namespace Templates {

class ExFatBootModel : public Model {
    Q_OBJECT
public:
    explicit ExFatBootModel(Storage* storage, QObject* parent = nullptr);

    bool isTemplate() const override { return true; }
    void rebuild() override;
};

class ExFatEntryModel : public Model {
    Q_OBJECT
public:
    explicit ExFatEntryModel(Storage* storage, QObject* parent = nullptr);

    bool isTemplate() const override { return true; }
    void rebuild() override;

    // The group name of an entry with the type byte.
    static QString kindName(quint8 entryType);
};

} // namespace Templates
} // namespace HexEditor
