/*
 * Builds the table of general commands and carries out those for settings, hardware information
 * and disk-image mounts. The constructor inserts About and Exit as bare definitions, registers the
 * others, and ends by marking a list of ids unavailable. The settings command runs the preferences
 * dialog, reloads the application's settings once it is accepted, and restarts the application if
 * the storage start value changed. The settings and mount slots both clear the data of the QAction
 * that sent them, so a value attached to an action serves one call.
 */
#include "standins/CoreCommander.h"

#include "standins/HardwareInfo.h"

#include "Application.h"
#include "ApplicationIdentity.h"
#include "ApplicationLog.h"
#include "preferences/GeneralSheet.h"
#include "preferences/SettingsDlg.h"

#include <QAction>
#include <QFile>
#include <QXmlStreamWriter>

namespace Core {

namespace {

// The 32- and 48-pixel icons sit in folders "32" and "48" before the last
// part of the 16-pixel path.
CommandInfo command(const char* id, const QString& icon, const char* shortcut, const QString& text,
                    const QString& tip)
{
    CommandInfo info{QLatin1String(id), icon, QString(), QString(), QLatin1String(shortcut), text, tip};
    // Splits before the last slash: ":/tools/about" gives ":/tools/32/about" and
    // ":/tools/48/about". A path with no slash, or with its only slash at the very start, leaves
    // both larger icons empty.
    const int cut = icon.lastIndexOf(QLatin1Char('/'));
    if (cut > 0) {
        info.icon32 = icon.left(cut) + QStringLiteral("/32") + icon.mid(cut);
        info.icon48 = icon.left(cut) + QStringLiteral("/48") + icon.mid(cut);
    }
    return info;
}

QString programTitle()
{
    // The product name stands in while there is no application object to ask.
    Framework::Application* app = Framework::Application::instance();
    return app ? app->applicationTitle() : ApplicationIdentity::productName;
}

}

Commander::Commander()
{
    // Read once, so the texts built below keep this title even if the application's title changes
    // later.
    const QString title = programTitle();
    // Definitions only: the main window makes and connects their actions.
    for (const CommandInfo& info :
         {command("cmdAbout", QStringLiteral(":/tools/about"), "", tr("About"), tr("About %1.").arg(title)),
          command("cmdExitApp", QStringLiteral(":/app/exit"), "Ctrl+Q", tr("Exit"), tr("Exit %1.").arg(title))})
        commands.insert(info.id, info);

    registerCommand(command("cmdProperties", QStringLiteral(":/tools/about"), "F4", tr("Properties"),
                            tr("View item Properties.")));
    QAction* settings = registerCommand(command("cmdSettings", QStringLiteral(":/tools/settings"), "F2",
                                                tr("Preferences..."), tr("Global Application Options.")));
    // The slot finds its action through sender(), which depends on a signal connection like this
    // one; called directly, it sees no sender and opens the dialog with an empty page name.
    connect(settings, &QAction::triggered, this, &Commander::triggerSettings);
    registerCommand(command("cmdHddInfo", QStringLiteral(":/tools/hddinfo"), "", tr("Save Hardware Info as..."),
                            tr("Create a Disk Diagnostic File.")));
    registerCommand(command("cmdHelp", QStringLiteral(":/tools/help"), "F1", tr("Help"), tr("Open application help.")));
    // With an empty home page the command is never registered, yet its id is still passed to
    // setUnavailable below, which therefore has to cope with an id it does not know. The same
    // holds for the support page.
    if (!ApplicationIdentity::homePage.isEmpty())
        registerCommand(command("cmdWebHome", QStringLiteral(":/varnu/online"), "", tr("%1 On-Line").arg(title),
                                tr("Browse %1 Home Page.").arg(title)));
    if (!ApplicationIdentity::supportPage.isEmpty())
        registerCommand(command("cmdWebRequest", QStringLiteral(":/tools/bug_report"), "", tr("Submit Request"),
                                tr("Submit assistance request - create a ticket to Technical Support.")));
    registerCommand(command("cmdOpenLogView", QStringLiteral(":/tools/log"), "F8", tr("Application Log"),
                            tr("Open application log View.")));
    registerCommand(command("cmdLogSave", QStringLiteral(":/edit/save_as"), "", tr("Save Log as..."),
                            tr("Save application log at new location.")));
    registerCommand(command("cmdOpen_Browser", QStringLiteral(":/disk/view"), "", tr("File Browser"),
                            tr("Browse Local Computer in separate view.")));
    registerCommand(command("cmdMapNetShare", QStringLiteral(":/network/server/default"), "",
                            tr("Map Network Share..."), tr("Map Network Share.")));
    registerCommand(command("cmdCheckUpdates", QStringLiteral(":/tools/check_updates"), "", tr("Check for Updates"),
                            tr("Check for Updates.")));
    registerCommand(command("cmdDI_Mount", QStringLiteral(":/data/add"), "", tr("Mount Disk Image..."),
                        tr("Mount Disk Image file as virtual disk.")));
    registerCommand(command("cmdDI_Verify", QStringLiteral(":/data/ok"), "", tr("Verify Disk Image..."),
                            tr("Verify stored Disk Image file(s).")));

    // Their handlers, views and dialogs come with the general command table;
    // until then they show, disabled, with a tip that says why. Exit works.
    for (const char* id : {"cmdAbout", "cmdProperties", "cmdHddInfo", "cmdHelp", "cmdWebHome",
                           "cmdWebRequest", "cmdOpenLogView", "cmdLogSave", "cmdMapNetShare", "cmdCheckUpdates",
                           "cmdDI_Verify"})
        setUnavailable(QLatin1String(id));
}

Commander::~Commander() = default;

bool Commander::saveHardwareInfo(int flags, const QString& fileName)
{
    QFile file(fileName);
    // An empty name is refused before any open is tried. Opening truncates, so an existing file's
    // former content is lost even if writing fails afterwards.
    if (fileName.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QXmlStreamWriter writer(&file);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("hddinfo"));
    writer.writeTextElement(QStringLiteral("os"), SystemInfo().osProductName());
    writer.writeEndElement();
    writer.writeEndDocument();
    // True means that the file has recorded no error up to this point.
    return file.error() == QFile::NoError;
}

QThread* Commander::triggerPopulate(NodeCore* drive, bool forced, bool unstoppable)
{
    return nullptr;
}

void Commander::triggerSettings()
{
    QString page;
    // The action's data may name the page to open. It is cleared before the dialog runs, so that
    // the next plain trigger of the same action does not land on that page again.
    if (auto* sender = qobject_cast<QAction*>(this->sender())) {
        page = sender->data().toString();
        sender->setData(QVariant());
    }
    // Kept as the owner of the entry that records the outcome, cancelled or changed.
    LogEntry* owner = ApplicationLog::log(tr("Modifying application settings"), 0x1, 0x240);
    // Reads the stored value afresh on each call, so that calls before and after the dialog can be
    // compared. A missing settings object counts as 0.
    const auto storageInit = [] {
        SettingsXml* settings = SettingsXml::instance();
        return settings ? settings->root().child(QStringLiteral("storages")).readUInt(Framework::GeneralSheet::initKey())
                        : 0u;
    };
    // Has to be taken before the dialog, which may overwrite the stored value.
    const quint32 initBefore = storageInit();
    // Any result but Accepted ends here, with neither a reload nor a restart.
    if (SettingsDlg::showSettings(page, nullptr) != QDialog::Accepted) {
        ApplicationLog::log(tr("Changing Application settings has been canceled"), 0x2, 0x210, owner);
        return;
    }
    Framework::Application* app = Framework::Application::instance();
    if (app)
        app->reloadSettings();
    // Logged ahead of the restart decision, so the change is on record even when the application
    // restarts.
    ApplicationLog::log(tr("Application Settings has been changed"), 0x10, 0x210, owner);
    // The kernel enumerates the disks only at start.
    if (app && storageInit() != initBefore)
        app->restart();
}

void Commander::triggerDiskImageMount()
{
    if (auto* sender = qobject_cast<QAction*>(this->sender()))
        sender->setData(QVariant());
    // Counts every call, also one whose sender is not a QAction.
    ++diskImageMounts;
}

}
