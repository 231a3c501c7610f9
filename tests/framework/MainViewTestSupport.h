#pragma once

// Helpers of the main-window and window-manager tests: a commander with the
// program's command table, test views, and a clean settings document.

#include "Application.h"
#include "FrameworkTestApplication.h"
#include "GenericView.h"
#include "IFeatureCommander.h"
#include "SettingsXml.h"
#include "TestPrinters.h"

#include <QAction>
#include <QDomDocument>
#include <QFile>
#include <QMenu>
#include <QObject>
#include <QStringList>

namespace MainViewTest {

inline FrameworkTestApplication* app()
{
    return FrameworkTestApplication::instance();
}

inline SettingsXmlElement root()
{
    return SettingsXml::instance()->root();
}

// Forgets what earlier tests left in the elements these tests use.
inline void resetSettings()
{
    for (const char* tag : {"views", "splash", "welcome", "processing"})
        root().removeChildren(QLatin1String(tag));
    SettingsXml::instance()->save();
}

// One element of the settings file as written to disk.
inline QDomElement savedElement(const QString& path)
{
    QFile file(SettingsXml::instance()->path());
    QDomDocument document;
    if (file.open(QIODevice::ReadOnly))
        document.setContent(&file);
    QDomElement element = document.documentElement();
    for (const QString& part : path.split(QLatin1Char('/')))
        element = element.firstChildElement(part);
    return element;
}

// A commander with the given ids and shortcuts; it records what it was asked to do.
class Commander : public QObject, public IFeatureCommander {
    Q_OBJECT
public:
    explicit Commander(const QList<QPair<QString, QString>>& table)
    {
        for (const auto& row : table)
            registerCommand({row.first, QString(), QString(), QString(), row.second, row.first, QString()});
        for (QAction* action : qAsConst(actions))
            connect(action, &QAction::triggered, this, [this, action] { triggered << action->objectName(); });
    }

    QStringList triggered;
    QStringList mounted;

public slots:
    void triggerDiskImageMount()
    {
        if (auto* action = qobject_cast<QAction*>(sender()))
            mounted << action->data().toString();
    }
};

// The program's command ids with their registered shortcuts.
inline QList<QPair<QString, QString>> programCommands()
{
    return {
        {"cmdAbout", ""}, {"cmdExitApp", "Ctrl+Q"}, {"cmdNode_SelectAll", "Ctrl+A"}, {"cmdProperties", "F4"},
        {"cmdRefresh", "F5"}, {"cmdSettings", "F2"}, {"cmdHddInfo", ""}, {"cmdHelp", "F1"},
        {"cmdHelpContents", "Ctrl+F1"}, {"cmdWebHome", ""}, {"cmdWebRequest", ""}, {"cmdWebHelp", "Alt+F1"},
        {"cmdRemove", "Del"}, {"cmdOpenLogView", "F8"}, {"cmdLogSave", ""}, {"cmdNode_Browse", "Ctrl+B"},
        {"cmdOpen_Browser", ""}, {"cmdMapNetShare", ""}, {"cmdCheckUpdates", ""}, {"cmdDI_Mount", ""},
        {"cmdDI_Verify", ""}, {"cmdOpen_Explorer", "Ctrl+E"}, {"cmdHex_NodeOpen", "Ctrl+H"},
        {"cmdHex_FileRecord", "Ctrl+Shift+H"}, {"cmdPart_Format", ""}, {"cmdPart_Resize", ""},
        {"cmdPart_Remove", "Del"}, {"cmdPart_Delete", ""}, {"cmdRollback", ""},
    };
}

// Appends a commander with the program's commands for the scope of a test.
class CommanderScope {
public:
    CommanderScope() : commander(new Commander(programCommands())) { app()->commanders().append(commander); }
    ~CommanderScope()
    {
        app()->commanders().remove(commander);
        delete commander;
    }
    Commander* commander;
};

// A view whose attribute word, side views and menus a test chooses.
class View : public Framework::GenericView {
    Q_OBJECT
public:
    View(const QString& name, quint32 attributes, QWidget* parent = nullptr) : GenericView(name, parent, attributes)
    {
        setWindowTitle(name);
    }
    bool usesSideView(const QString& sideView) const override { return sideViews.contains(sideView); }
    void viewClosing(int& answer) override
    {
        ++asked;
        answer = closingAnswer;
    }
    void fillActionsMenu(QMenu* menu) override
    {
        menu->clear();
        for (QAction* action : qAsConst(actionEntries))
            menu->addAction(action);
    }

    QStringList sideViews;
    QList<QAction*> actionEntries;
    int closingAnswer = 0;
    int asked = 0;
};

}
