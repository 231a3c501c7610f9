#pragma once

// The command-line action: the work a command line asks for (write the
// hardware-information file; open a file, a disk, a partition or a disk image
// in the hex editor at an offset with a template) run as one action of the
// program with a title, a result byte and a result message. It completes
// once; later completions change nothing.

#include "IProcessResult.h"
#include "NodeSelection.h"

#include <QList>
#include <QObject>
#include <QString>

class GenericError;

namespace Framework {
namespace CLI {

// What the action asks of the node tree, the kernels, the hex editor and the
// application. The program implements it over its libraries; tests give fakes.
class ActionContext {
public:
    struct Device {
        NodeCore* node = nullptr;
        // 0 floppy, 1 disk, 2 optical, 255 other.
        int mediumClass = 255;
    };

    virtual ~ActionContext() = default;
    virtual NodeCore* findDriveByPath(const QString& path) = 0;
    // Whether the drive's children have been read.
    virtual bool isPopulated(NodeCore* drive) = 0;
    // Starts reading the drive's children; the returned object signals
    // finished() when they are read. Null when nothing was started.
    virtual QObject* triggerPopulate(NodeCore* drive) = 0;
    virtual NodeCore* findEntryNode(const QString& path) = 0;
    // A file on no listed volume, opened on its own; failures throw
    // GenericError. Null when the program cannot open such files.
    virtual NodeCore* openPlainFile(const QString&) { return nullptr; }
    // The device node of a mounted disk image.
    virtual NodeCore* findImage(const QString& path) = 0;
    // The device node whose key or name is the text, ignoring case.
    virtual NodeCore* findDevice(const QString& text) = 0;
    // The storage kernel's devices in their order.
    virtual QList<Device> devices() = 0;
    // The device's partition that starts at the sector.
    virtual NodeCore* partitionNode(NodeCore* device, qint64 firstSector) = 0;
    // templateId: a command-line template id (TemplateAuto: the editor chooses).
    virtual void openInHexEditor(NodeCore* node, qulonglong offset, bool readOnly, int templateId,
                                 qulonglong templateOffset) = 0;
    // False with the reason in failure when the file was not written.
    virtual bool saveHardwareInfo(const QString& fileName, QString* failure) = 0;
    virtual void quitApplication() = 0;
};

class ProcessingAction : public QObject, public IProcessResult {
    Q_OBJECT
public:
    explicit ProcessingAction(ActionContext& context, QObject* parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    QString message() const { return m_message; }

    // Records the end once: the result, the message, a log entry and the
    // final power action of the run.
    virtual void complete(quint8 result, const QString& message);
    // The end of the kernel's tasks: completes the action when the command
    // line asked for one, and otherwise only picks the final action.
    void completeTasks(quint8 result);
    virtual quint8 run() = 0;

protected:
    // The help page and the hardware-information file; 0 when the editor's
    // half has work to do.
    quint8 runCommon();
    ActionContext& context() const { return m_context; }

private:
    void pickFinalAction(quint8 result);

    ActionContext& m_context;
    QString m_title;
    QString m_message;
};

}
}

namespace CLI {

class ProcessingAction : public Framework::CLI::ProcessingAction {
    Q_OBJECT
public:
    explicit ProcessingAction(Framework::CLI::ActionContext& context, QObject* parent = nullptr);

    quint8 run() override;

private slots:
    void onPopulated();

private:
    quint8 runEditor();
    NodeCore* fileNode(bool* waiting);
    NodeCore* deviceNode();
    quint8 handleError(const GenericError& error);

    int m_populations = 0;
    bool m_awaitingPopulation = false;
};

}
