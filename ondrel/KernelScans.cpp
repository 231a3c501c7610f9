/*
 * Turns nodes of the tree into the kernel objects behind them and starts the kernel's scans on
 * those. A partition's scan takes two calls: scannerNode gives its scanner node, which then goes
 * to startScanDevice. A node of the wrong type, or one with no kernel object, gives null and
 * starts nothing.
 */
#include "KernelScans.h"

#include "NodeDrive.h"
#include "NodePartition.h"
#include "NodeScanner.h"

#include "Kernel/CScanner.h"
#include "Kernel/Thread_ScanDevice.h"
#include "Kernel/Thread_ScanVolume.h"

namespace Ondrel {

CProcess* KernelScans::startScanVolume(NodeCore* drive)
{
    auto* node = dynamic_cast<NodeDrive*>(drive);
    CVolume* volume = node ? node->volume() : nullptr;
    if (!volume)
        return nullptr;
    // The family's own search alone, no signatures; an unreadable sector is
    // passed over rather than stopping the tree the user opened.
    return Thread_ScanVolume::Create(volume, false, QVector<int>(), QString(), true);
}

NodeCore* KernelScans::scannerNode(NodeCore* partition)
{
    // Null both for a node that is no partition and for a partition without a scanner node.
    auto* node = dynamic_cast<NodePartition*>(partition);
    return node ? node->scanNode() : nullptr;
}

CProcess* KernelScans::startScanDevice(NodeCore* scanner)
{
    auto* node = dynamic_cast<NodeScanner*>(scanner);
    cScanner* kernelScanner = node ? node->scanner() : nullptr;
    return kernelScanner ? Thread_ScanDevice::Start(kernelScanner) : nullptr;
}

quint64 KernelScans::foundFileCount(const cScanner* scanner) const
{
    // Without a scanner the count is zero.
    return scanner ? scanner->GetFoundFileCount() : 0;
}

}
