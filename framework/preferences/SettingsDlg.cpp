#include "preferences/SettingsDlg.h"

#include "Application.h"
#include "ApplicationIdentity.h"
#include "FileIcon.h"
#include "SolutionNoteCtrl.h"
#include "preferences/ErrorsSheet.h"
#include "preferences/GeneralSheet.h"

#include <QPushButton>

namespace {
SettingsDlg::Runner g_runner = nullptr;
}

void SettingsDlg::setRunner(Runner runner)
{
    g_runner = runner;
}

SettingsDlg::SettingsDlg(const QList<FeatureSheet*>& pages, const QString& pageKey, QWidget* parent)
    : FeatureContainerDlg(0, parent)
{
    setObjectName(QStringLiteral("SettingsDlg"));
    QIcon icon = fileIcon(QStringLiteral(":/app/pref"));
    addIconFile(icon, QStringLiteral(":/app/32/pref"), QSize(32, 32));
    setWindowIcon(icon);
    Framework::Application* app = Framework::Application::instance();
    setWindowTitle(tr("%1 Preferences").arg(app ? app->applicationTitle() : ApplicationIdentity::productName));
    note()->setNote(WidgetStatus::Ok, tr("Press <b>OK</b> to save settings"));
    m_sheets = pages;
    for (FeatureSheet* page : pages)
        page->setParent(this);
    preparePages(pageKey);
}

void SettingsDlg::preparePages(const QString& key)
{
    FeatureContainerDlg::preparePages(key);
    // Every page is listed: advanced mode is always on here, so the switch is not offered.
    if (QPushButton* advanced = advancedButton())
        advanced->hide();
    emit completeChanged();
}

void SettingsDlg::loadXml(SettingsXmlElement element)
{
    FeatureContainerDlg::loadXml(element);
    m_attributes = SheetAttr::AdvancedMode;
}

int SettingsDlg::showSettings(const QString& pageKey, QWidget* parent)
{
    Framework::Application* app = Framework::Application::instance();
    const QList<FeatureSheet*> pages = app ? app->createPreferenceSheets() : QList<FeatureSheet*>();
    SettingsDlg dialog(pages, pageKey, parent);
    return g_runner ? g_runner(dialog) : dialog.exec();
}
