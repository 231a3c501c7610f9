#include "simpleMode_fillTree_thread.h"

simpleMode_fillTree_thread::simpleMode_fillTree_thread(QObject* parent) : QThread(parent) {}

simpleMode_fillTree_thread::~simpleMode_fillTree_thread() { wait(); }

VolumeBranch simpleMode_fillTree_thread::takeBranch()
{
    // The finished signal comes after the last write of the run.
    wait();
    return std::move(m_branch);
}

void simpleMode_fillTree_thread::run()
{
    m_branch = simpleMode_treeModel::buildVolumeBranch(volume);
    emit simpleMode_fillTree_Finished();
}
