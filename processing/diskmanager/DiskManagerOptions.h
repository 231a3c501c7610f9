#pragma once

// The disk-management tasks as the task road sees them: a record per target
// for formatting (kind 13) or resizing (kind 6), chosen by the flag word.
// Their jobs come with the partition management engine; until then a record
// does not start and ends "Failed to start".

#include "NodeDrive.h"
#include "NodePartition.h"
#include "tasks/ProcessTag.h"
#include "tasks/ProcessingOptions.h"

namespace DiskManager {

class Options : public ProcessingOptions {
public:
    using ProcessingOptions::ProcessingOptions;

    QString elementName() const override { return QStringLiteral("disk-management"); }
    QString processTitle() const override
    {
        if (mask == 0x20010000)
            return tr("Compare and Modify Primary and Secondary Boot Records.");
        if (mask == 0x80010000)
            return tr("View and edit Master Boot Record fields.");
        return ProcessingOptions::processTitle();
    }
    // The volume of the first target: the target itself, or the volume a
    // target partition carries; null when there is none.
    NodeDrive* driveNode() const
    {
        NodeCore* node = firstTarget();
        if (auto* drive = dynamic_cast<NodeDrive*>(node))
            return drive;
        if (auto* partition = dynamic_cast<NodePartition*>(node))
            return partition->driveNode();
        return nullptr;
    }
    ProcessTag* createTag(NodeCore* target) override
    {
        if (mask & 0x1000000)
            return new ProcessTag(this, 13, target);
        if (mask & 0x8000000)
            return new ProcessTag(this, 6, target);
        return nullptr;
    }
};

}
