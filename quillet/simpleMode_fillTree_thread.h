#pragma once

// Builds the found-files tree of the scanned volume away from the
// user-interface thread. The thread only reads the volume: it builds a branch
// that belongs to no model, and the scan page swaps it into the model on the
// user-interface thread when the finished signal arrives.

#include "simpleMode_treeModel.h"

#include <QThread>

class CVolume;

class simpleMode_fillTree_thread : public QThread {
    Q_OBJECT
public:
    explicit simpleMode_fillTree_thread(QObject* parent = nullptr);
    ~simpleMode_fillTree_thread() override;

    simpleMode_treeModel* model = nullptr;
    // Set before each start; not owned.
    CVolume* volume = nullptr;

    // The branch of the last run; empty until it has finished.
    VolumeBranch takeBranch();

signals:
    void simpleMode_fillTree_Finished();

protected:
    void run() override;

private:
    VolumeBranch m_branch;
};
