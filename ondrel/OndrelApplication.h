#pragma once

// Ondrel's application object: the frame's application with the editor's
// commanders, the command-line action, the kernel set-up of the start and the
// exit code of the run.

#include "Application.h"

#include <functional>

class QThread;

namespace CLI {
class ProcessingAction;
}
namespace HexEditor {
class Commander;
}
namespace Solution {
class Commander;
}

class Application : public Framework::Application {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    ~Application() override;

    static Application* instance();

    // The node tree's root, the processing kernel, the commanders and the
    // command-line action, in this order.
    void setupKernel();
    // Runs the event loop and answers the run's exit code.
    int exec();
    // The exit code of a run with this result byte: 1 errors, abnormal end or
    // failure; 2 warnings or cancel; else 0.
    static int exitCodeOf(quint8 resultByte);

    CLI::ProcessingAction* commandLineAction() const { return m_action; }
    Solution::Commander* editorCommander() const { return m_editorCommander; }
    HexEditor::Commander* hexEditorCommander() const { return m_hexCommander; }

    // Runs a power action (1 restart, 2 hibernate, 3 shut down) after the
    // user's last chance to cancel; tests replace the runner.
    using PowerRunner = std::function<bool(int action)>;
    static void setPowerRunner(PowerRunner runner);
    // The final action of a run: a minute's count-down that goes ahead unless
    // the user cancels, then the power action.
    static void runFinalAction(int action);

    // The frame's verbs, then "di": the disk image named by the argument is
    // mounted.
    bool executeCommand(const QString& verb, const QString& argument) override;
    static bool executeDiskImageVerb(Framework::Application& application, const QString& verb,
                                     const QString& argument);
    // Mounts the images recorded for mounting at start, then the one given
    // (may be empty), through the general command table; images already
    // open are left as they are.
    static void remountImages(const QString& given);

public slots:
    void onStart() override;
    void onInitialized() override;
    void onExit() override;
    void onProcessCommandLine() override;

private:
    void mapNetworkDrives();
    void remountImages();
    void checkForUpdates();

    bool m_nodeTreeStarted = false;
    Solution::Commander* m_editorCommander = nullptr;
    HexEditor::Commander* m_hexCommander = nullptr;
    CLI::ProcessingAction* m_action = nullptr;
};
