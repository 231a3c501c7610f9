#pragma once

// UFS2 as templates: the superblock and one inode, laid out without looking
// at their contents (a UFS1 superblock gets the same rows).

#include "Model.h"

namespace HexEditor {
namespace Templates {

class UfsBootModel : public Model {
    Q_OBJECT
public:
    explicit UfsBootModel(Storage* storage, QObject* parent = nullptr);

    bool isTemplate() const override { return true; }
    void rebuild() override;
};

class UfsInodeModel : public Model {
    Q_OBJECT
public:
    explicit UfsInodeModel(Storage* storage, QObject* parent = nullptr);

    bool isTemplate() const override { return true; }
    void rebuild() override;
};

} // namespace Templates
} // namespace HexEditor
