#pragma once

// Stands in for the node tree's start until the node tree exists: the
// storage kernel's root, its first enumeration and the signals that the main
// window and the application wait for.

#include <QObject>
#include <QString>

class cRoot;

namespace Core {
class Kernel;
}

class NodeTreeStart : public QObject {
    Q_OBJECT
public:
    // Creates the kernel root and starts enumerating; the signals follow from
    // the event loop: the tree's refresh, then the kernel's initialized.
    NodeTreeStart(Core::Kernel* kernel, QObject* parent = nullptr);
    ~NodeTreeStart() override;

    cRoot* kernelRoot() const { return m_root; }
    // The kernel's version text; "pending..." before the root exists.
    QString kernelVersion() const;

private:
    void poll();
    void finish();

    cRoot* m_root = nullptr;
    Core::Kernel* m_kernel;
    int m_ticks = 0;
    bool m_started = false;
    bool m_announced = false;
    bool m_finished = false;
};
