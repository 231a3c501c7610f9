#pragma once

// What the progress window needs of the file scanner: starting a scan of a
// volume or of a partition's device area, and the count of files found. The
// scanner installs itself; until then no scan can be started.

#include <QtGlobal>

class CProcess;
class NodeCore;
class cScanner;

namespace Core {

class IScanService {
public:
    virtual ~IScanService() = default;
    // The started scan job of a drive's volume; null when it cannot be scanned now.
    virtual CProcess* startScanVolume(NodeCore* drive) = 0;
    // A partition's scanner node, made on first use; null when the partition has none.
    virtual NodeCore* scannerNode(NodeCore* partition) = 0;
    // The started device scan of a scanner node; null when it has no kernel scanner or cannot start.
    virtual CProcess* startScanDevice(NodeCore* scanner) = 0;
    virtual quint64 foundFileCount(const cScanner* scanner) const = 0;
};

// Null until a scanner is installed. Not owned.
IScanService* scanService();
void setScanService(IScanService* service);

}
