#pragma once

// Stands in for the general command table of the processing kernel until it
// exists: the few general commands the editor's commands replace or link to,
// the disk-image mount handler, the hardware-information file and the
// population of a drive.

#include "IFeatureCommander.h"

#include <QObject>

class QThread;

namespace Core {

class Commander : public QObject, public IFeatureCommander {
    Q_OBJECT
public:
    Commander();
    ~Commander() override;

    // Writes the hardware-information file; flags bit 1: unattended, no file
    // dialog. False when the file cannot be written.
    static bool saveHardwareInfo(int flags, const QString& fileName);
    // Starts reading a drive's children; null when nothing was started. The
    // stand-in has no node tree and starts nothing.
    static QThread* triggerPopulate(NodeCore* drive, bool forced, bool unstoppable);

    int diskImageMounts = 0;

public slots:
    // The preferences, opened on the page the sending action names; a changed
    // disk initialisation restarts the program.
    virtual void triggerSettings();
    // Runs the disk-image mount task for the path the sending action holds.
    virtual void triggerDiskImageMount();
};

}
