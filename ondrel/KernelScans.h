#pragma once

// The scans Ondrel runs on the storage kernel: a volume's search for deleted
// and lost entries (which is also what builds the folder tree of a family
// that lists folders only from a scan) and a signature scan of a partition's
// sectors through the partition's scanner node.

#include "progress/ScanService.h"

namespace Ondrel {

class KernelScans : public Core::IScanService {
public:
    CProcess* startScanVolume(NodeCore* drive) override;
    NodeCore* scannerNode(NodeCore* partition) override;
    CProcess* startScanDevice(NodeCore* scanner) override;
    quint64 foundFileCount(const cScanner* scanner) const override;
};

}
