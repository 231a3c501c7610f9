/*
 * Builds the form, fills its lists and carries the choices between the controls and three places
 * in the settings document: the page's own element, a help child of the element passed in, and the
 * processing mask under the document root. loadXml reads them into the controls, saveXml writes
 * them back and resetDefaults sets the controls. The dialog reset stands apart: it edits the
 * settings and saves them immediately. List items are matched by text or by stored number, with
 * the first entry as the fallback.
 */
#include "preferences/EnvironmentSheet.h"

#include "Application.h"
#include "FileIcon.h"
#include "IHelpController.h"
#include "Themes.h"
#include "ToolBarCtrl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace Framework {

namespace {
const QString kDefaultStyle = QStringLiteral("Dark theme");
const XmlAttribute<QString> StyleKey{QStringLiteral("style"), kDefaultStyle};
const XmlAttribute<quint16> ToolbarKey{QStringLiteral("toolbar"), 90};
const XmlAttribute<quint16> HelpSourceKey{QStringLiteral("src"), 8};
// The default has bits 63 and 62 set, so the notification starts switched on, in step with
// resetDefaults.
const XmlAttribute<quint64> ProcessingMaskKey{QStringLiteral("mask"), 0xC000000000000000ull};
constexpr quint64 NotifyBit = 1ull << 63;

// The processing mask belongs to the whole document, not to this page, so it is looked up from the
// root. An element without a document falls back to the shared settings, and without those an
// empty element comes back.
SettingsXmlElement documentRoot(const SettingsXmlElement& element)
{
    if (element.document())
        return element.document()->root();
    SettingsXml* settings = SettingsXml::instance();
    return settings ? settings->root() : SettingsXmlElement();
}

// findText and findData give -1 for a value the list lacks; the first entry is then chosen rather
// than none.
void selectIndex(QComboBox* box, int index)
{
    box->setCurrentIndex(index < 0 ? 0 : index);
}

template <typename W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}
}

EnvironmentSheet::EnvironmentSheet(quint16 attributes, QWidget* parent, const QString& name)
    : FeatureSheet(attributes, parent, name)
{
    buildForm();

    // The default comes first because selectIndex falls back to index 0; a theme of the same name
    // is not listed twice.
    QStringList styles{kDefaultStyle};
    for (const QString& theme : ThemePalette::current().themeNames()) {
        if (!styles.contains(theme))
            styles << theme;
    }
    cboGUIStyle->addItems(styles);

    // The number travels as item data and is what gets stored, so the wording may change without
    // touching saved settings.
    for (quint16 word : {2, 50, 90, 49, 1})
        cboToolbarStyle->addItem(ToolBarCtrl::styleText(ToolBarCtrl::Word(word)), word);

    const Application* app = Application::instance();
    const quint32 sources = app && app->helpController() ? app->helpController()->attributes() : 0;
    const std::pair<quint16, QString> helpItems[] = {
        {1, tr("Help file document (PDF)")}, {8, tr("Context Help")}, {4, tr("On-line web help")}};
    // Each source is one bit: a controller reporting 9 (8 + 1) offers the PDF and the context help
    // but not the web help. Without a controller the box stays empty.
    for (const auto& [source, text] : helpItems) {
        if (sources & source)
            cboHelpSource->addItem(text, source);
    }

    connect(btnResetDialogs, &QPushButton::clicked, this, &EnvironmentSheet::resetDialogs);
}

void EnvironmentSheet::buildForm()
{
    setObjectName(QStringLiteral("prefEnvironment"));
    auto* grid = new QGridLayout(this);

    auto rightLabel = [this](const QString& text, const char* name) {
        auto* label = named(new QLabel(text, this), name);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return label;
    };
    auto combo = [this](const char* name) {
        auto* box = named(new QComboBox(this), name);
        box->setMinimumWidth(180);
        return box;
    };

    cboGUIStyle = combo("cboGUIStyle");
    cboToolbarStyle = combo("cboToolbarStyle");
    cboHelpSource = combo("cboHelpSource");
    grid->addWidget(rightLabel(tr("Application style:"), "lblAppStyle"), 0, 0);
    grid->addWidget(cboGUIStyle, 0, 1);
    grid->addItem(new QSpacerItem(40, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 2);
    QLabel* toolbarLabel = rightLabel(tr("Default &toolbars style:"), "label_54");
    // Without the buddy the label's Alt shortcut would have no control to focus.
    toolbarLabel->setBuddy(cboToolbarStyle);
    grid->addWidget(toolbarLabel, 1, 0);
    grid->addWidget(cboToolbarStyle, 1, 1);
    grid->addWidget(rightLabel(tr("Default help source:"), "lblHelp"), 2, 0);
    grid->addWidget(cboHelpSource, 2, 1);

    auto* notifyBox = new QHBoxLayout;
    notifyBox->setContentsMargins(27, 27, 0, 0);
    chkNotifyEnd = named(new QCheckBox(tr("Show not&ification dialog after process complete"), this), "chkNotifyEnd");
    notifyBox->addWidget(chkNotifyEnd);
    grid->addLayout(notifyBox, 3, 0, 1, 3);
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 4, 0);

    auto* resetRow = new QHBoxLayout;
    resetRow->addStretch(1);
    btnResetDialogs = named(new QPushButton(tr("Reset All &Dialogs"), this), "btnResetDialogs");
    btnResetDialogs->setToolTip(tr("Reset all dialogs to default settings"));
    btnResetDialogs->setMinimumWidth(160);
    resetRow->addWidget(btnResetDialogs);
    grid->addLayout(resetRow, 5, 0, 1, 3);

    setTabOrder(cboGUIStyle, cboToolbarStyle);
    setTabOrder(cboToolbarStyle, cboHelpSource);
}

QString EnvironmentSheet::key() const
{
    return QStringLiteral("environment");
}

QString EnvironmentSheet::title() const
{
    return tr("Environment");
}

QString EnvironmentSheet::description() const
{
    return tr("General application look'n'feel options");
}

QIcon EnvironmentSheet::icon() const
{
    return fileIcon(QStringLiteral(":/tools/32/environment"));
}

QString EnvironmentSheet::helpKey() const
{
    return QStringLiteral("pref-general|topic_pref_general__environment_section");
}

void EnvironmentSheet::loadXml(SettingsXmlElement element)
{
    const SettingsXmlElement own = settingsElement(element);
    selectIndex(cboGUIStyle, cboGUIStyle->findText(own.readString(StyleKey), Qt::MatchExactly | Qt::MatchCaseSensitive));
    selectIndex(cboToolbarStyle, cboToolbarStyle->findData(own.readUInt16(ToolbarKey)));
    selectIndex(cboHelpSource, cboHelpSource->findData(element.child(QStringLiteral("help")).readUInt16(HelpSourceKey)));
    const quint64 mask = documentRoot(element).child(QStringLiteral("processing")).readUInt64(ProcessingMaskKey);
    // The test has to stay 64 bits wide, as a cast to int would lose bit 63.
    chkNotifyEnd->setChecked(mask & NotifyBit);
    FeatureSheet::loadXml(element);
}

void EnvironmentSheet::saveXml(SettingsXmlElement element, bool saveDocument)
{
    const SettingsXmlElement own = settingsElement(element);
    own.writeAttribute(StyleKey.name, cboGUIStyle->currentText());
    own.writeAttribute(ToolbarKey.name, quint16(cboToolbarStyle->currentData().toUInt()));
    const SettingsXmlElement processing = documentRoot(element).child(QStringLiteral("processing"));
    // Read first and changed in one bit, because the mask's other bits are not this page's:
    // clearing the notification turns 0xC000000000000000 into 0x4000000000000000.
    quint64 mask = processing.readUInt64(ProcessingMaskKey);
    mask = chkNotifyEnd->isChecked() ? (mask | NotifyBit) : (mask & ~NotifyBit);
    processing.writeAttribute(ProcessingMaskKey.name, mask);
    element.child(QStringLiteral("help")).writeAttribute(HelpSourceKey.name,
                                                          quint16(cboHelpSource->currentData().toUInt()));
    // The base call carries saveDocument, so the page's values are put into the document before
    // it.
    FeatureSheet::saveXml(element, saveDocument);
}

void EnvironmentSheet::resetDefaults()
{
    selectIndex(cboGUIStyle, cboGUIStyle->findText(kDefaultStyle, Qt::MatchExactly | Qt::MatchCaseSensitive));
    selectIndex(cboToolbarStyle, cboToolbarStyle->findData(ToolbarKey.defaultValue));
    selectIndex(cboHelpSource, cboHelpSource->findData(HelpSourceKey.defaultValue));
    chkNotifyEnd->setChecked(true);
    FeatureSheet::resetDefaults();
}

void EnvironmentSheet::resetDialogs()
{
    SettingsXml* settings = SettingsXml::instance();
    if (!settings)
        return;
    // Held through the save, so that another thread taking the same mutex cannot change the tree
    // between the edits and the writing.
    const QMutexLocker lock(&settings->mutex());
    const SettingsXmlElement root = settings->root();
    // Removing the attribute, rather than writing a value, returns a dialog to its unset state.
    for (const SettingsXmlElement& dialog : root.child(QStringLiteral("dialogs")).allChildren()) {
        if (!dialog.isNull())
            dialog.removeAttribute(QStringLiteral("show"));
    }
    root.child(QStringLiteral("welcome")).removeAttribute(QStringLiteral("show"));
    root.removeChildren(QStringLiteral("messages"));
    settings->save();
}

}
