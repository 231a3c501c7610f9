#pragma once

// The recovery program's main window. It owns the storage kernel's root for
// the whole run and is the only listener of its events: it starts the
// enumeration, fills the drive list when it ends, routes the progress and end
// of every job to the page that started it by the job's name in the
// running-job list, and puts the kernel's questions to the user. It refuses
// to close while a job or a fill thread runs.

#include "platform/TaskbarProgress.h"

#include "Kernel/KernelEvents.h"

#include <QMainWindow>
#include <QRect>
#include <QVector>

#include <functional>
#include <memory>

class cRoot;
class HelpView;
class QAction;
class QMenu;
class myPreview;
class simpleModeWidget;
class wait_form;

class Quillet_S : public QMainWindow {
    Q_OBJECT
public:
    // Takes the root for the run; without one it makes its own.
    explicit Quillet_S(QWidget* parent = nullptr, cRoot* root = nullptr);
    ~Quillet_S() override;

    // Made once, at the first start of the kernel; null means no taskbar progress.
    using TaskbarFactory = std::function<std::unique_ptr<Platform::ITaskbarProgress>()>;
    static void setTaskbarFactory(TaskbarFactory factory);

    void restoreTitle();
    simpleModeWidget* centralPage() const { return m_central; }
    wait_form* waitForm() const { return m_waitForm; }
    myPreview* previewClient() const { return m_previewClient; }
    QAction* action(const char* objectName) const;

public slots:
    void initSystem();
    void exitProgram();
    void saveHWInfoAction();
    // The update wizard; the setup program it runs restarts the program itself.
    void checkUpdate();
    void showHelp();
    // The About box, modal over this window.
    void about();
    void simpleMode_back_clicked();
    void setRecovery_Enabled(bool enabled);
    void setPreview_Enabled(bool enabled);
    void simpleMode_preview();
    void needShowPreview(const QString& path, quint64 entry);
    void scanEnable(bool enabled);
    void simpleMode_scan();
    void kernelStorage(const StorageEvent& event);
    void kernelAction(ActionEvent& event);
    void kernelString(StringEvent& event);
    void kernelScanDevice(const ScanDeviceEvent& event);
    void kernelProgress(const ProgressEvent& event);
    // Settles the final name of each item the recovery job creates.
    void kernelRecoverEntry(RecoverEntryEvent& event);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The screens' available areas, the primary first.
    static QVector<QRect> availableScreens();
    // Once the window manager has framed the window: frame and window fit
    // on the screen, as the place from the settings file was made to.
    void fitFrameOnScreens();
    bool m_frameFitted = false;

    void setupForm();
    void retranslateForm();
    void showDriveListWidgets(bool shown);
    void fillDriveList();
    void logUnlistedDisks();
    void endJob(int record);
    bool fillThreadRunning() const;

    myPreview* m_previewClient = nullptr;
    simpleModeWidget* m_central = nullptr;
    wait_form* m_waitForm = nullptr;
    bool m_firstStart = true;
    bool m_taskbarTried = false;
    std::unique_ptr<Platform::ITaskbarProgress> m_taskbar;

    QAction* m_saveHardwareInfo = nullptr;
    QAction* m_exit = nullptr;
    QAction* m_refresh = nullptr;
    QAction* m_scan = nullptr;
    QAction* m_preview = nullptr;
    QAction* m_recover = nullptr;
    QAction* m_help = nullptr;
    QAction* m_checkUpdates = nullptr;
    QAction* m_about = nullptr;
    QMenu* m_fileMenu = nullptr;
    QMenu* m_actionMenu = nullptr;
    QMenu* m_helpMenu = nullptr;
    HelpView* m_helpView = nullptr;
};
