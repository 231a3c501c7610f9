#include "preferences/SoundSheet.h"

#include "FileIcon.h"
#include "Sounds.h"
#include "TunePickerCtrl.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace Framework {

namespace {
const XmlAttribute<bool> TunesKey{QStringLiteral("tunes"), true};
const QString kUser = QStringLiteral("UDS");
}

SoundSheet::SoundSheet(quint16 attributes, QWidget* parent, const QString& name)
    : FeatureSheet(attributes, parent, name)
{
    setupSheet();
    SoundPlayer* player = SoundPlayer::instance();
    // Each picker goes to the top, so the last event stands first.
    for (auto it = player->events().constBegin(); it != player->events().constEnd(); ++it) {
        if (!it->selectable)
            continue;
        auto* picker = new TunePickerCtrl(this);
        picker->setMaximumWidth(600);
        picker->label()->setText(QStringLiteral("%1:").arg(it->title));
        picker->setTunes(*it);
        layoutTunes->insertWidget(0, picker);
        connect(picker, &TunePickerCtrl::completeChanged, this, &FeatureSheet::completeChanged);
        m_pickers.insert(it.key(), picker);
    }
}

void SoundSheet::setupSheet()
{
    if (!groupDefault)
        buildForm();
    FeatureSheet::setupSheet();
}

void SoundSheet::buildForm()
{
    setObjectName(QStringLiteral("prefSound"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    groupDefault = new QGroupBox(tr("Use Sound Notifications"), this);
    groupDefault->setObjectName(QStringLiteral("groupDefault"));
    layoutTunes = new QVBoxLayout(groupDefault);
    layoutTunes->setObjectName(QStringLiteral("layoutTunes"));
    layoutTunes->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    outer->addWidget(groupDefault);
}

QString SoundSheet::key() const
{
    return QStringLiteral("sound");
}

QString SoundSheet::title() const
{
    return tr("Sound Notifications");
}

QString SoundSheet::description() const
{
    return tr("<p>Select either one of <b>predefined</b> sound notification tunes for each status of process "
              "completion or select your <b>own audio file</b> from local system. Absolute or relative path is "
              "accepted.</p>");
}

QIcon SoundSheet::icon() const
{
    return fileIcon(QStringLiteral(":/tools/32/megaphone"));
}

QString SoundSheet::helpKey() const
{
    return QStringLiteral("pref-general|topic_pref_general__sound_notifications_section");
}

bool SoundSheet::checkable() const
{
    return testAll(SheetAttr::GroupTitled | SheetAttr::GroupCheckable) && groupDefault;
}

quint32 SoundSheet::completeStatus(QString& message)
{
    quint32 status = FeatureSheet::completeStatus(message);
    // Ascending ids, so the messages follow the events' order.
    QList<int> events = m_pickers.keys();
    std::sort(events.begin(), events.end());
    for (int event : qAsConst(events)) {
        const TunePickerCtrl* picker = m_pickers.value(event);
        const QComboBox* combo = picker ? picker->combo() : nullptr;
        bool invalid = !combo;
        if (combo && combo->currentData().toString() == kUser) {
            const QString path = combo->currentText().trimmed();
            invalid = path.isEmpty() || path == SoundPlayer::userDefinedPath();
        }
        if (!invalid)
            continue;
        const QString caption = picker && picker->label() ? picker->label()->text() : tr("Unknown");
        message += tr("'%1' Select proper predefined sound or valid media file name.").arg(caption);
        status |= WidgetStatus::Error;
    }
    return status;
}

void SoundSheet::loadXml(SettingsXmlElement element)
{
    const SettingsXmlElement own = settingsElement(element);
    if (checkable())
        groupDefault->setChecked(own.readBool(TunesKey));
    FeatureSheet::loadXml(element);
}

void SoundSheet::saveXml(SettingsXmlElement element, bool saveDocument)
{
    const SettingsXmlElement own = settingsElement(element);
    own.writeAttribute(TunesKey.name, checkable() && groupDefault->isChecked());
    own.clear(false);
    for (auto it = m_pickers.constBegin(); it != m_pickers.constEnd(); ++it) {
        const SettingsXmlElement tune = own.appendChild(QStringLiteral("tune"));
        tune.writeAttribute(QStringLiteral("id"), it.key());
        tune.setText(it.value()->selectedTune());
    }
    FeatureSheet::saveXml(element, saveDocument);
}

void SoundSheet::resetDefaults()
{
    if (checkable())
        groupDefault->setChecked(true);
    SoundPlayer* player = SoundPlayer::instance();
    player->resetDefaults();
    for (auto it = player->events().constBegin(); it != player->events().constEnd(); ++it) {
        if (TunePickerCtrl* picker = m_pickers.value(it.key()))
            picker->setTunes(*it);
    }
}

}
