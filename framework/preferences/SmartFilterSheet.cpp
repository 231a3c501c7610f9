#include "preferences/SmartFilterSheet.h"

#include "FileIcon.h"
#include "SmartRulesCtrl.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace Framework {

namespace {
const XmlAttribute<bool> UseKey{QStringLiteral("use"), false};
const XmlAttribute<bool> PreliminaryKey{QStringLiteral("preliminary"), true};
const XmlAttribute<qint32> FreqKey{QStringLiteral("freq"), 10};

template <typename W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}
}

SmartFilterSheet::SmartFilterSheet(quint16 attributes, QWidget* parent, const QString& name)
    : FeatureSheet(attributes, parent, name)
{
    setupSheet();
    connect(btnSelectAll, &QToolButton::clicked, this, &SmartFilterSheet::onSelectButton);
    connect(btnSelectNone, &QToolButton::clicked, this, &SmartFilterSheet::onSelectButton);
    connect(ctrlSmartAttributes, &SmartRulesCtrl::completeChanged, this, &FeatureSheet::completeChanged);
    chkPreliminaryCheck->hide();
}

void SmartFilterSheet::setupSheet()
{
    if (!groupDefault)
        buildForm();
    FeatureSheet::setupSheet();
}

void SmartFilterSheet::buildForm()
{
    setObjectName(QStringLiteral("prefSound"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    groupDefault = named(new QGroupBox(this), "groupDefault");
    // The box is titled with the long form of the page's title.
    groupDefault->setTitle(tr("Use %1").arg(tr("Disk S.M.A.R.T. attributes failure control")));
    outer->addWidget(groupDefault);

    auto* column = named(new QVBoxLayout(groupDefault), "verticalLayout_2");
    const QMargins margins = column->contentsMargins();
    column->setContentsMargins(18, margins.top(), margins.right(), margins.bottom());

    ctrlSmartAttributes = named(new SmartRulesCtrl(groupDefault), "ctrlSmartAttributes");
    QSizePolicy listPolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    listPolicy.setVerticalStretch(1);
    ctrlSmartAttributes->setSizePolicy(listPolicy);
    ctrlSmartAttributes->setMinimumHeight(100);
    column->addWidget(ctrlSmartAttributes);

    auto* buttons = new QHBoxLayout;
    btnSelectAll = named(new QToolButton(groupDefault), "btnSelectAll");
    btnSelectAll->setText(tr("Select All"));
    btnSelectNone = named(new QToolButton(groupDefault), "btnSelectNone");
    btnSelectNone->setText(tr("Select None"));
    for (QToolButton* button : {btnSelectAll, btnSelectNone}) {
        button->setMinimumSize(80, 22);
        button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);

    auto* checks = new QVBoxLayout;
    checks->setSpacing(0);
    checks->setContentsMargins(0, 9, 0, 0);
    chkPreliminaryCheck =
        named(new QCheckBox(tr("Validate SMART attributes before processing"), groupDefault), "chkPreliminaryCheck");
    checks->addWidget(chkPreliminaryCheck);
    auto* freqRow = new QHBoxLayout;
    freqRow->setContentsMargins(0, 0, 0, 0);
    freqRow->addWidget(new QLabel(tr("Validate disk SMART attributes at every "), groupDefault));
    spinFreq = named(new QSpinBox(groupDefault), "spinFreq");
    spinFreq->setRange(5, 25);
    spinFreq->setSingleStep(5);
    spinFreq->setSuffix(QStringLiteral("%"));
    spinFreq->setValue(5);
    freqRow->addWidget(spinFreq);
    freqRow->addWidget(new QLabel(tr("of ongoing process"), groupDefault));
    freqRow->addStretch(1);
    checks->addLayout(freqRow);
    column->addLayout(checks);
}

QString SmartFilterSheet::key() const
{
    return QStringLiteral("error-smart-filter");
}

QString SmartFilterSheet::title() const
{
    return tr("SMART Diagnostics");
}

QString SmartFilterSheet::description() const
{
    return tr("<p>Use S.M.A.R.T. attributes do determine threshold limits <b>to terminate</b> any long-going disk "
              "action, such as <b>Erase</b> or <b>Disk Examine</b> to avoid unstable behavior due to <b>disk "
              "failures</b>, if any of define SMART attributes rules criteria is met.</p>");
}

QIcon SmartFilterSheet::icon() const
{
    return fileIcon(QStringLiteral(":/disk/32/error"));
}

QString SmartFilterSheet::helpKey() const
{
    return QStringLiteral("options-errors|topic_error_handling__smart_diagnostics");
}

bool SmartFilterSheet::checkable() const
{
    return testAll(SheetAttr::GroupTitled | SheetAttr::GroupCheckable) && groupDefault;
}

void SmartFilterSheet::onSelectButton()
{
    if (sender() == btnSelectAll)
        ctrlSmartAttributes->selectAll();
    else if (sender() == btnSelectNone)
        ctrlSmartAttributes->uncheckAll();
}

quint32 SmartFilterSheet::completeStatus(QString& message)
{
    quint32 status = FeatureSheet::completeStatus(message);
    if (checkable() && groupDefault->isChecked() && SmartRulesCtrl::countChecked(ctrlSmartAttributes) == 0) {
        message += tr("At least one S.M.A.R.T. attribute must be selected if this feature is used.");
        status |= WidgetStatus::Error;
    }
    return status;
}

void SmartFilterSheet::loadXml(SettingsXmlElement element)
{
    const SettingsXmlElement own = settingsElement(element);
    if (checkable())
        groupDefault->setChecked(own.readBool(UseKey));
    ctrlSmartAttributes->loadXml(element);
    chkPreliminaryCheck->setChecked(own.readBool(PreliminaryKey));
    spinFreq->setValue(own.readInt(FreqKey));
    FeatureSheet::loadXml(element);
}

void SmartFilterSheet::saveXml(SettingsXmlElement element, bool saveDocument)
{
    // The list's save wipes the element, attributes included: ours follow it.
    ctrlSmartAttributes->saveXml(element, true);
    const SettingsXmlElement own = settingsElement(element);
    own.writeAttribute(UseKey.name, checkable() && groupDefault->isChecked());
    own.writeAttribute(PreliminaryKey.name, chkPreliminaryCheck->isChecked());
    own.writeAttribute(FreqKey.name, spinFreq->value());
    FeatureSheet::saveXml(element, saveDocument);
}

void SmartFilterSheet::resetDefaults()
{
    ctrlSmartAttributes->resetDefaults();
    if (checkable())
        groupDefault->setChecked(false);
    chkPreliminaryCheck->setChecked(true);
    spinFreq->setValue(FreqKey.defaultValue);
}

}
