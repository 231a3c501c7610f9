#pragma once

// Stands in for the processing kernel (Core::Kernel) until the processing
// library exists: no task is ever queued, so it is idle; the program's node
// tree start emits its initialized signal.

#include "IProcessingKernel.h"

namespace Core {

class Kernel : public Framework::IProcessingKernel {
    Q_OBJECT
public:
    using IProcessingKernel::IProcessingKernel;

    bool isExecuting() const override { return false; }
    bool isQueueEmpty() const override { return true; }
    int totalProgress() const override { return -1; }
    quint8 combinedResult() const override { return 0; }
};

}
