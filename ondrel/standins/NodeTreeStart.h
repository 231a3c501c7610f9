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
    // Ends the kernel root once it is idle (see endKernelRoot).
    ~NodeTreeStart() override;

    cRoot* kernelRoot() const { return m_root; }
    // The kernel's version text; "Undefined" without a kernel root.
    QString kernelVersion() const;

    // The root goes only when idle: its enumeration and every job using its
    // devices have ended. Meanwhile the root's queued calls are delivered,
    // since its enumeration may wait for one. A root still busy after
    // timeoutMs is left running rather than deleted under its jobs.
    void endKernelRoot(int timeoutMs = kEndWaitMs);

    static constexpr int kEndWaitMs = 60000;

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
