#pragma once

// JFS as templates: the aggregate superblock beside a copy of it (the
// secondary superblock, say) and the first 128 bytes of an inode.

#include "Model.h"

namespace HexEditor {
namespace Templates {

class JfsBootModel : public Model {
    Q_OBJECT
public:
    explicit JfsBootModel(Storage* storage, QObject* parent = nullptr);

    bool isTemplate() const override { return true; }
    void rebuild() override;
};

// Its Copy Value column stays blank: no copy of an inode is read.
class JfsINodeModel : public Model {
    Q_OBJECT
public:
    explicit JfsINodeModel(Storage* storage, QObject* parent = nullptr);

    bool isTemplate() const override { return true; }
    void rebuild() override;
};

} // namespace Templates
} // namespace HexEditor
