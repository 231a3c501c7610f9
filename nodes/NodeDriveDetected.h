#pragma once

// The node of a volume a signature scan found where no partition table leads:
// a drive node below its scanner node, marked Detected, titled after the live
// volume it matches when there is one, with the volume's quality grade as its
// status. It offers no context menu.

#include "NodeDrive.h"

class NodeDriveDetected : public NodeDrive {
public:
    NodeDriveDetected(CVolume* volume, NodeStatic* scannerNode);

    QString text(int id) const override;
    QVariant data(int id, int role) const override;
    bool lessThan(const NodeCore* other, int id) const override;
    const NodeColumnSet& columns() const override;
    QMenu* contextMenu(quint32) override { return nullptr; }
    PropertyItem* properties() override;
    QString toolTip(quint32 flags) const override;
    // The live volume's title outlives the refresh every attribute change makes.
    void refreshTexts() override;
};
