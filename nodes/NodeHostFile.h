#pragma once

// A file of the host's own file system that no listed volume holds, opened
// on its own so that the hex editor shows its bytes, every one of them. It
// stands outside the tree; the root keeps it until the program ends, so an
// editor window may hold on to it.

#include "NodeCore.h"

class CHostFile;

class NodeHostFile : public NodeStatic, public IKernelStorage {
public:
    // Takes the file.
    explicit NodeHostFile(CHostFile* file);
    ~NodeHostFile() override;

    QString path() const;
    QIcon icon() const override;
    QString toolTip(quint32 flags) const override;
    const NodeColumnSet& columns() const override;

    // IKernelStorage
    cStorage* storage() const override;

private:
    CHostFile* m_file;
};
