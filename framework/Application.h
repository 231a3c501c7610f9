#pragma once

// The process-wide application object of the frame: the toolkit application
// with the program's identity, the "general" settings, the commanders, the
// processing kernel, the result of the run and the services any part of the
// program calls (command lookup by id, help, recent lists, restart, sleep,
// boot-environment test). The processing kernel, the help controller and the
// system information come from libraries above the frame: the program hands
// them over through their interfaces.

#include "CommandInfo.h"
#include "FeatureCommanderList.h"
#include "SettingsXml.h"
#include "TagPatternExpander.h"
#include "Themes.h"

#include <QApplication>
#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QSemaphore>

class QTimer;

#include <functional>
#include <memory>

class FeatureSheet;
class INodeSource;

namespace Framework {

class IHelpController;
class IProcessingKernel;
class ISystemInfo;

class Application : public QApplication, public IPersistenceXML {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    ~Application() override;

    // The one application object, or null.
    static Application* instance();

    virtual QString applicationTitle() const;
    virtual QString editionName() const;
    virtual bool isExecuting() const;
    virtual bool isKernelBusy() const;
    virtual bool isOnline() const;
    // Asks the system again; a change is logged and announced with onlineStateChanged.
    void checkOnlineState();
    virtual void setFinalAction(int action);
    virtual bool quitWhenQueuesEmpty() const;
    virtual void addResult(quint8 result);
    virtual quint16 mode() const;
    virtual void setMode(quint16 mode, bool save);
    virtual void notifySessionStateChanged();
    virtual void reloadSettings();
    virtual void notifyUpdateAvailable();
    virtual bool executeCommand(const QString& verb, const QString& argument);

    QAction* action(const QString& id, QWidget* parent = nullptr);
    QAction* createAction(const QString& id, QWidget* parent = nullptr);
    CommandInfo commandInfo(const QString& id) const;
    // True for a command that is registered but not built in this version.
    bool isCommandUnavailable(const QString& id) const;
    // Whether the id's commander can act on the node; true when no commander has the id.
    bool commandAllows(const QString& id, NodeCore* node) const;
    // The tool tip of the id's entry in a menu for the node; empty when its commander leaves it.
    QString commandTip(const QString& id, NodeCore* node) const;
    void trigger(const QString& id, const QVariant& data = QVariant());

    static QString applicationFolder();
    static bool isBootEnvironment();
    void showHelp(const QString& key);
    // Paths are compared as they stand: file names differ by case here.
    static void addRecentEntry(SettingsXmlElement element, const QString& path, const QString& title, int maximum);
    static void removeRecentEntry(SettingsXmlElement element, const QString& path);
    // Quits and starts the program again; the single-instance block is
    // released first, so that the new process does not find it held.
    void restart();
    void setSingleInstanceRelease(std::function<void()> release) { m_releaseInstance = std::move(release); }
    void setSystemSuspend(bool allowed);
    void restoreCursors();
    // The preference pages, each new and without a parent: the general page,
    // the editor's page when the program gave one, the error-handling page.
    QList<FeatureSheet*> createPreferenceSheets() const;
    // The program's editor page, made with the pages' attribute word; the
    // frame knows no editor of its own.
    using SheetFactory = std::function<FeatureSheet*(quint16 attributes)>;
    void setEditorSheetFactory(SheetFactory factory) { m_editorSheet = std::move(factory); }

    void save() override;
    void saveXml(SettingsXmlElement element, bool saveDocument) override;
    void load() override;
    void loadXml(SettingsXmlElement element) override;

    FeatureCommanderList& commanders() { return m_commanders; }
    // Takes ownership; replaces an earlier kernel.
    void setProcessingKernel(IProcessingKernel* kernel);
    IProcessingKernel* processingKernel() const { return m_kernel; }
    // Each takes ownership and replaces an earlier one; null until set.
    void setHelpController(IHelpController* help);
    IHelpController* helpController() const { return m_help; }
    void setSystemInfo(ISystemInfo* info);
    ISystemInfo* systemInfo() const { return m_systemInfo.get(); }
    // Expands patterns with the application's tag values, which the log's
    // file name takes.
    TagPatternExpander& tagExpander() { return m_tagExpander; }
    const QHash<QString, QString>& tagValues() const { return m_tagExpander.userTags(); }
    quint8 resultByte() const { return m_resultByte; }
    int finalAction() const { return m_finalAction; }
    QDateTime startTime() const { return m_startTime; }
    QString updateVersion() const { return m_updateVersion; }
    void setUpdateVersion(const QString& version) { m_updateVersion = version; }

    // A main window tells when it is made and when it first shows: the
    // welcome tune waits for it (see playWelcome).
    void mainWindowBuilding(QWidget* window);
    void mainWindowShown(QWidget* window);

signals:
    void settingsChanged();
    void onlineStateChanged(bool isOnline);
    void sessionStateChanged();
    void applicationStateChanged();

public slots:
    virtual void onStart();
    virtual void onInitialized();
    virtual void onExit();
    virtual void onSelectionSourceChanges(INodeSource* source);
    virtual void onProcessCommandLine();

protected:
    // Plays the welcome tune at once, or, while a main window is still being
    // built, once it shows: the audio libraries loading beside the window's
    // construction hold the dynamic loader's lock that the window's own
    // plug-in loads wait for. A window that never shows gets the tune after a
    // few seconds all the same.
    void playWelcome();

private:
    void playPendingWelcome();

    QDateTime m_startTime;
    QSemaphore m_settingsGuard{1};
    QString m_updateVersion;
    quint8 m_resultByte = 0;
    quint16 m_mode = 0;
    ThemePalette& m_theme;
    IProcessingKernel* m_kernel = nullptr;
    std::unique_ptr<ISystemInfo> m_systemInfo;
    IHelpController* m_help = nullptr;
    FeatureCommanderList m_commanders;
    int m_finalAction = 0;
    TagPatternExpander m_tagExpander;
    bool m_sleepAllowed = true;
    bool m_online = true;
    QTimer* m_networkPoll = nullptr;
    std::function<void()> m_releaseInstance;
    SheetFactory m_editorSheet;
    QPointer<QWidget> m_windowBuilding;
    bool m_welcomePending = false;
};

}
