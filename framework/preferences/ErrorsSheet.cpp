/*
 * Maps the error-handling controls to one settings page and its two children, ignore and
 * error-rw-filter. The constructor builds the form through setupSheet, then hides some controls
 * and connects others to completeChanged. Hidden controls remain part of the data: loadXml fills
 * them and saveXml writes them, so their stored values are carried along. resetDefaults sets
 * controls without writing, and updateControls greys out settings that the current choices make
 * irrelevant.
 */
#include "preferences/ErrorsSheet.h"

#include "ComponentInfo.h"
#include "FileIcon.h"
#include "preferences/SmartFilterSheet.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace Framework {

namespace {
// The frame's feature bit that offers the minimal-rate rule.
constexpr quint64 SpeedLimitFeature = 1ull << 53;
// The frame's feature bit that offers the S.M.A.R.T. watch.
constexpr quint64 SmartFilterFeature = 1ull << 52;

// These names are the attribute names in the settings, used for reading as well as writing; a
// renamed one would no longer find values already stored.
const XmlAttribute<quint32> AbortKey{QStringLiteral("abort"), 1};
const XmlAttribute<quint8> RetriesKey{QStringLiteral("retries"), 3};
const XmlAttribute<quint8> LimitKey{QStringLiteral("limit"), 10};
const XmlAttribute<quint16> SkipKey{QStringLiteral("skip"), 512};
// lock-disk sits on the page itself, while the next four keys live in its ignore child; so
// LockDiskKey asks for the lock and IgnoreLockKey covers errors in taking it.
const XmlAttribute<bool> LockDiskKey{QStringLiteral("lock-disk"), false};
const XmlAttribute<bool> IgnoreLockKey{QStringLiteral("lock"), true};
const XmlAttribute<bool> IgnoreReadKey{QStringLiteral("read"), true};
const XmlAttribute<bool> IgnoreWriteKey{QStringLiteral("write"), true};
const XmlAttribute<bool> IgnorePrecedingKey{QStringLiteral("prceding"), true};
const XmlAttribute<bool> UseRateKey{QStringLiteral("use"), false};
const XmlAttribute<quint16> RateLimitKey{QStringLiteral("rw-limt"), 3};

// setRange also limits later setValue calls, so a stored number outside the range is moved to its
// nearest end: 200 attempts load as 99.
QSpinBox* spinBox(QWidget* parent, const char* name, int minimum, int maximum)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setRange(minimum, maximum);
    return box;
}

template <typename W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}
}

ErrorsSheet::ErrorsSheet(quint16 attributes, QWidget* parent, const QString& name)
    : FeatureSheet(attributes, parent, name)
{
    // Has to come first, as the lines below use the widgets it builds. In a constructor this runs
    // ErrorsSheet's own setupSheet, even if a derived class overrides it.
    setupSheet();
    label_4->hide();
    // Hidden, but still loaded and saved, so a skip count from 1 to 65535 in the settings survives
    // this page.
    spinSkipSectors->hide();
    if (ComponentInfo::instance().matchesRequired(2))
        chkIgnorePreceding->hide();
    // rbAbortIgnore stands for the radio group here: toggled fires when it gains and when it loses
    // the check, and updateControls asks about no other choice. The casts give the list a single
    // element type.
    for (QAbstractButton* button : {static_cast<QAbstractButton*>(rbAbortIgnore),
                                    static_cast<QAbstractButton*>(chkLockSource), static_cast<QAbstractButton*>(chkIgnoreLockErrors),
                                    static_cast<QAbstractButton*>(chkIgnoreReadErrors),
                                    static_cast<QAbstractButton*>(chkIgnoreWriteErrors)})
        connect(button, &QAbstractButton::toggled, this, &FeatureSheet::completeChanged);
    connect(txtSpeedLimit, &QLineEdit::textChanged, this, &FeatureSheet::completeChanged);
    txtSpeedLimit->setValidator(new QIntValidator(10, 150, txtSpeedLimit));
    // The masked value turns into a bool directly, which keeps bit 53; narrowing it to 32 bits
    // first would always hide the group.
    groupSpeedLimit->setVisible(ComponentInfo::instance().features() & SpeedLimitFeature);
    // The S.M.A.R.T. filter page joins only with feature bit 52, which this
    // program never sets.
    if (ComponentInfo::instance().features() & SmartFilterFeature)
        addSheet(new SmartFilterSheet(quint16(attributes | 0x0330), this));
}

QString ErrorsSheet::key() const
{
    return QStringLiteral("error-handling");
}

QString ErrorsSheet::title() const
{
    return tr("Error Handling");
}

QString ErrorsSheet::description() const
{
    return tr("Settings for error handling for continuous processes");
}

QIcon ErrorsSheet::icon() const
{
    return fileIcon(QStringLiteral(":/sign/32/error_pref"));
}

QString ErrorsSheet::helpKey() const
{
    return QStringLiteral("options-errors");
}

// rbAbortAll doubles as the sign that the form exists, so a later call does not build a second set
// of widgets. The base's setup follows the building.
void ErrorsSheet::setupSheet()
{
    if (!rbAbortAll)
        buildForm();
    FeatureSheet::setupSheet();
}

void ErrorsSheet::buildForm()
{
    setObjectName(QStringLiteral("prefErrors"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(18, 18, outer->contentsMargins().right(), outer->contentsMargins().bottom());

    auto* upper = new QHBoxLayout;
    outer->addLayout(upper);

    auto* left = new QVBoxLayout;
    upper->addLayout(left);
    left->addWidget(named(new QLabel(tr("In case of critical Read/Write errors:"), this), "label"));
    auto* choices = new QVBoxLayout;
    choices->setContentsMargins(18, 0, 0, 9);
    // The three radio buttons share a parent, so Qt keeps them exclusive: checking one in loadXml
    // clears the others.
    rbAbortAll = named(new QRadioButton(tr("&Abort entire group processing"), this), "rbAbortAll");
    rbAbortFailed = named(new QRadioButton(tr("Abort only &failed item from group processing"), this), "rbAbortFailed");
    rbAbortIgnore = named(new QRadioButton(tr("&Ignore error for group processing"), this), "rbAbortIgnore");
    choices->addWidget(rbAbortAll);
    choices->addWidget(rbAbortFailed);
    choices->addWidget(rbAbortIgnore);
    left->addLayout(choices);

    auto* numbers = new QGridLayout;
    lblErrorLimit = named(new QLabel(tr("Terminate process after number of errors:"), this), "lblErrorLimit");
    spinErrorLimit = spinBox(this, "spinErrorLimit", 1, 128);
    label_3 = named(new QLabel(tr("Number of Read/Write attempts:"), this), "label_3");
    spinRetryAttempt = spinBox(this, "spinRetryAttempt", 0, 99);
    label_4 = named(new QLabel(tr("Sectors to skip after detection of bad sector:"), this), "label_4");
    spinSkipSectors = spinBox(this, "spinSkipSectors", 1, 65535);
    spinSkipSectors->setSingleStep(512);
    spinSkipSectors->setValue(512);
    numbers->addWidget(lblErrorLimit, 0, 0);
    numbers->addWidget(spinErrorLimit, 0, 1);
    numbers->addWidget(label_3, 1, 0);
    numbers->addWidget(spinRetryAttempt, 1, 1);
    numbers->addWidget(label_4, 2, 0);
    numbers->addWidget(spinSkipSectors, 2, 1);
    left->addLayout(numbers);
    upper->addStretch(1);

    auto* right = new QVBoxLayout;
    right->setSpacing(12);
    right->setContentsMargins(0, 18, 0, 0);
    chkIgnorePreceding = named(new QCheckBox(tr("Ignore &preceding results"), this), "chkIgnorePreceding");
    chkLockSource = named(new QCheckBox(tr("&Use disk lock"), this), "chkLockSource");
    chkIgnoreLockErrors = named(new QCheckBox(tr("Ignore disk &lock errors"), this), "chkIgnoreLockErrors");
    chkIgnoreReadErrors = named(new QCheckBox(tr("Ignore &Read errors"), this), "chkIgnoreReadErrors");
    chkIgnoreWriteErrors = named(new QCheckBox(tr("Ignore &Write errors"), this), "chkIgnoreWriteErrors");
    for (QCheckBox* box : {chkIgnorePreceding, chkLockSource, chkIgnoreLockErrors, chkIgnoreReadErrors, chkIgnoreWriteErrors})
        right->addWidget(box);
    right->addStretch(1);
    upper->addLayout(right);
    upper->addStretch(1);

    groupSpeedLimit = named(new QGroupBox(tr("Rely upon disk performance"), this), "groupSpeedLimit");
    // Unchecking a checkable group disables its children, which is why the rate field has the
    // group as its parent.
    groupSpeedLimit->setCheckable(true);
    auto* speed = new QVBoxLayout(groupSpeedLimit);
    speed->addWidget(named(new QLabel(tr("Consider slow-performed (low average Read/Write rate) disks as critical "
                                         "Read/Write error"),
                                      groupSpeedLimit),
                           "label_2"));
    auto* rate = new QHBoxLayout;
    rate->setContentsMargins(9, 9, 0, 0);
    txtSpeedLimit = named(new QLineEdit(groupSpeedLimit), "txtSpeedLimit");
    txtSpeedLimit->setMaximumWidth(80);
    rate->addWidget(named(new QLabel(tr("Minimal Read/Write rate:"), groupSpeedLimit), "label_5"));
    rate->addWidget(txtSpeedLimit);
    rate->addWidget(named(new QLabel(tr(" MB\\Sec"), groupSpeedLimit), "label_6"));
    rate->addStretch(1);
    speed->addLayout(rate);
    outer->addWidget(groupSpeedLimit);
    outer->addStretch(1);

    QWidget* order[] = {rbAbortAll,          rbAbortFailed,       rbAbortIgnore,        spinErrorLimit,
                        spinRetryAttempt,    spinSkipSectors,     chkLockSource,        chkIgnoreLockErrors,
                        chkIgnoreReadErrors, chkIgnoreWriteErrors, groupSpeedLimit,     txtSpeedLimit};
    // setTabOrder links two widgets at a time, so the 12 entries take 11 calls; adding a widget
    // means placing it in the list where focus should reach it.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

// loadXml and saveXml pair up key by key, and resetDefaults follows the same set, so a new setting
// needs a line in all three.
void ErrorsSheet::loadXml(SettingsXmlElement element)
{
    const SettingsXmlElement page = settingsElement(element);
    // A scope outside the three choices is read as the default: storing it back
    // as "ignore" would silently turn errors off.
    switch (page.readUInt(AbortKey)) {
    case AbortAll:
        rbAbortAll->setChecked(true);
        break;
    case AbortIgnore:
        rbAbortIgnore->setChecked(true);
        break;
    default:
        rbAbortFailed->setChecked(true);
        break;
    }
    spinRetryAttempt->setValue(page.readUInt8(RetriesKey));
    spinErrorLimit->setValue(page.readUInt8(LimitKey));
    spinSkipSectors->setValue(page.readUInt16(SkipKey));
    chkLockSource->setChecked(page.readBool(LockDiskKey));
    const SettingsXmlElement ignore = page.child(QStringLiteral("ignore"));
    chkIgnoreLockErrors->setChecked(ignore.readBool(IgnoreLockKey));
    chkIgnoreReadErrors->setChecked(ignore.readBool(IgnoreReadKey));
    chkIgnoreWriteErrors->setChecked(ignore.readBool(IgnoreWriteKey));
    chkIgnorePreceding->setChecked(ignore.readBool(IgnorePrecedingKey));
    const SettingsXmlElement filter = page.child(QStringLiteral("error-rw-filter"));
    groupSpeedLimit->setChecked(filter.readBool(UseRateKey));
    txtSpeedLimit->setText(QString::number(filter.readUInt16(RateLimitKey)));
    FeatureSheet::loadXml(element);
}

void ErrorsSheet::saveXml(SettingsXmlElement element, bool saveDocument)
{
    const SettingsXmlElement page = settingsElement(element);
    // The middle choice is assumed and the other two override it, so a form with no button checked
    // is stored as AbortFailed.
    quint32 scope = AbortFailed;
    if (rbAbortAll->isChecked())
        scope = AbortAll;
    else if (rbAbortIgnore->isChecked())
        scope = AbortIgnore;
    page.writeAttribute(AbortKey.name, scope);
    page.writeAttribute(RetriesKey.name, spinRetryAttempt->value());
    page.writeAttribute(LimitKey.name, spinErrorLimit->value());
    page.writeAttribute(SkipKey.name, spinSkipSectors->value());
    page.writeAttribute(LockDiskKey.name, chkLockSource->isChecked());
    const SettingsXmlElement ignore = page.child(QStringLiteral("ignore"));
    // Written even while the box is greyed out, so the choice is still there when the disk lock is
    // turned on again.
    ignore.writeAttribute(IgnoreLockKey.name, chkIgnoreLockErrors->isChecked());
    ignore.writeAttribute(IgnoreReadKey.name, chkIgnoreReadErrors->isChecked());
    ignore.writeAttribute(IgnoreWriteKey.name, chkIgnoreWriteErrors->isChecked());
    ignore.writeAttribute(IgnorePrecedingKey.name, chkIgnorePreceding->isChecked());
    const SettingsXmlElement filter = page.child(QStringLiteral("error-rw-filter"));
    filter.writeAttribute(UseRateKey.name, groupSpeedLimit->isChecked());
    bool isNumber = false;
    // toUShort fails for empty text and for numbers above 65535, and such input is stored as 0;
    // "25" is stored as 25.
    const quint16 rate = txtSpeedLimit->text().toUShort(&isNumber);
    filter.writeAttribute(RateLimitKey.name, isNumber ? rate : quint16(0));
    FeatureSheet::saveXml(element, saveDocument);
}

// Changes the controls alone; the settings keep their values until saveXml runs. Numbers come from
// the keys' defaults (3 attempts, 10 errors), while the scope is set by hand to the button loadXml
// uses for unknown values.
void ErrorsSheet::resetDefaults()
{
    rbAbortFailed->setChecked(true);
    spinRetryAttempt->setValue(RetriesKey.defaultValue);
    spinErrorLimit->setValue(LimitKey.defaultValue);
    spinSkipSectors->setValue(SkipKey.defaultValue);
    chkLockSource->setChecked(LockDiskKey.defaultValue);
    chkIgnoreLockErrors->setChecked(IgnoreLockKey.defaultValue);
    chkIgnoreReadErrors->setChecked(IgnoreReadKey.defaultValue);
    chkIgnoreWriteErrors->setChecked(IgnoreWriteKey.defaultValue);
    chkIgnorePreceding->setChecked(IgnorePrecedingKey.defaultValue);
    groupSpeedLimit->setChecked(UseRateKey.defaultValue);
    txtSpeedLimit->setText(QString::number(RateLimitKey.defaultValue));
}

void ErrorsSheet::updateControls(FeatureSheet*)
{
    // Lock errors matter only with the lock in use. isEnabled is asked as well, so a disabled lock
    // box greys this one out even while checked.
    chkIgnoreLockErrors->setEnabled(chkLockSource->isChecked() && chkLockSource->isEnabled());
    // With errors ignored the count has nothing to end, so label and number are greyed; the number
    // itself is kept and still saved.
    const bool limited = !rbAbortIgnore->isChecked();
    lblErrorLimit->setEnabled(limited);
    spinErrorLimit->setEnabled(limited);
}

}
