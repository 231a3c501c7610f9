/*
 * Builds the general settings page and moves its values between the widgets and the settings XML.
 * loadXml fills the widgets and keeps the loaded disk-kind word in m_initFlags; saveXml writes the
 * widgets back and leaves alone the bits that the page does not edit. completeStatus compares the
 * boxes with m_initFlags to report errors and a pending restart. updateControls refreshes the
 * computer ID preview and the note on the log file. Saving and previewing expand the log name
 * through the same helper, but only saving moves the stored sequence counter.
 */
#include "preferences/GeneralSheet.h"

#include "Application.h"
#include "ApplicationIdentity.h"
#include "ApplicationLog.h"
#include "FileIcon.h"
#include "Paths.h"
#include "INodeTree.h"
#include "PathEditCtrl.h"
#include "SolutionNoteCtrl.h"
#include "TagPatternEditorCtrl.h"
#include "preferences/EnvironmentSheet.h"
#include "preferences/SoundSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace Framework {

const XmlAttribute<QString> LogPatternKey{QStringLiteral("pattern"),
                                          QStringLiteral("AppLog-{Date(YYYY-MM-DD)}_{Time(HHmmss)}.log")};

namespace {
// Disk kinds of the "init" word that the page edits; other bits pass through.
constexpr quint32 InitFloppy = 0x1;
constexpr quint32 InitCD = 0x2;
constexpr quint32 InitRemovable = 0x10;
constexpr quint32 InitFixed = 0x20;
constexpr quint32 InitDynamic = 0x1000;
// The mask is 0x1033. initWord clears these bits before setting them from the boxes, so a new box
// needs its bit here as well.
constexpr quint32 InitPageBits = InitFloppy | InitCD | InitRemovable | InitFixed | InitDynamic;
// Dynamic disks alone give the kernel nothing to enumerate.
constexpr quint32 InitPhysicalBits = InitFloppy | InitCD | InitRemovable | InitFixed;

constexpr quint16 LogCreateNew = 0x20;
// Log view filter bits of system and advanced messages.
constexpr quint16 DetailBits = 0x60;

// The default is the data value of the "SMART" entry, not its position in the list.
const XmlAttribute<quint16> DetectMethodKey{QStringLiteral("source"), 2};
const XmlAttribute<QString> LogPathKey{QStringLiteral("path"), QStringLiteral("%APPDATA%")};
const XmlAttribute<quint16> LogAttrKey{QStringLiteral("attr"), 1};
// 96 is 0x60, both detail bits, which is the state that "Minimum" stores. resetDefaults selects
// that button to match.
const XmlAttribute<quint16> StreamKey{QStringLiteral("stream"), 96};
const XmlAttribute<quint16> LocalIdKey{QStringLiteral("local-id"), 0};

// Built on each call, so the default is read from logFileName when it is needed and not during
// static initialization.
XmlAttribute<QString> logFileKey()
{
    return {QStringLiteral("file"), ApplicationIdentity::logFileName};
}

// Prefers the document the element belongs to, so a page can load from and save to a document
// other than the application's settings. Without one it falls back to the settings instance, and
// without that to an empty element.
SettingsXmlElement documentRoot(const SettingsXmlElement& element)
{
    if (element.document())
        return element.document()->root();
    SettingsXml* settings = SettingsXml::instance();
    return settings ? settings->root() : SettingsXmlElement();
}

// Ignores any element and goes to the application's settings; updateControls uses it because it is
// given no element.
SettingsXmlElement settingsRoot()
{
    SettingsXml* settings = SettingsXml::instance();
    return settings ? settings->root() : SettingsXmlElement();
}

template <typename W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// findData returns -1 for a value no entry carries, and the first entry is chosen then. A stored
// method of 7 would show "IOControl".
void selectByData(QComboBox* box, int data)
{
    const int index = box->findData(data);
    box->setCurrentIndex(index < 0 ? 0 : index);
}

// Selects one of two radio buttons, or neither.
void selectRadio(QRadioButton* first, QRadioButton* second, int which)
{
    // An exclusive button that is checked cannot be unchecked by itself, so neither "neither" nor
    // a free change of both would work with exclusivity on. A value of 0 checks the first, 1 the
    // second, and any other, such as -1, leaves both off.
    for (QRadioButton* button : {first, second})
        button->setAutoExclusive(false);
    first->setChecked(which == 0);
    second->setChecked(which == 1);
    for (QRadioButton* button : {first, second})
        button->setAutoExclusive(true);
}

// Expands the log name's tags as the log does; with advance, the sequence
// counter "seed" of the log's element moves on.
QString expandLogName(const QString& name, const SettingsXmlElement& log, bool advance)
{
    quint16 seed = log.readUInt16({QStringLiteral("seed"), 1});
    // The counter has 16 bits, and a step beyond 65535 would wrap to 0. Numbering starts again at
    // 1 instead.
    if (seed == 65535)
        seed = 1;
    quint16 counter = seed;
    // Stands in when there is no Application, so expansion does not depend on one.
    TagPatternExpander fallback;
    const TagPatternExpander* expander = &fallback;
    if (Application* app = Application::instance())
        expander = &app->tagExpander();
    const QString expanded = expander->expand(name, counter, ApplicationLog::now(), true);
    // expand may change counter. If it goes from 7 to 8, 8 is stored; a name that leaves it at 7
    // causes no write.
    if (advance && counter != seed)
        log.writeAttribute(QStringLiteral("seed"), counter);
    return expanded;
}
}

// Hands out the shared key itself, so the page uses the same attribute name and default as other
// users of StorageInitKey.
XmlAttribute<quint32>& GeneralSheet::initKey()
{
    return StorageInitKey();
}

GeneralSheet::GeneralSheet(quint16 attributes, QWidget* parent, const QString& name)
    : FeatureSheet(attributes, parent, name)
{
    // Has to run first: it creates the widgets that the rest of the constructor fills and
    // connects.
    buildForm();
    pathLogLocation->setLabel(tr("Location:"));
    // The numbers are what saveXml stores and selectByData looks for. Entries may be reordered or
    // translated, but a changed number would give saved settings another meaning.
    cboSNDetectMethod->addItem(tr("IOControl"), 1);
    cboSNDetectMethod->addItem(tr("SMART"), 2);
    cboSNDetectMethod->addItem(tr("WMI"), 3);

    connect(pathLogLocation, &PathEditCtrl::completeChanged, this, &FeatureSheet::completeChanged);
    for (QAbstractButton* button :
         std::initializer_list<QAbstractButton*>{chkInitCD, chkInitFloppy, chkInitRemovable, chkInitHDD, rbLogAppend,
                                                 rbLogNameDefault, rbLogNameCustom, rbLogCreateNew})
        connect(button, &QAbstractButton::toggled, this, &FeatureSheet::completeChanged);
    // An emptied pattern must be seen at once, or OK would store no file name.
    connect(widgetPatternEditor, &TagPatternEditorCtrl::completeChanged, this, &FeatureSheet::completeChanged);

    widgetPatternEditor->setLabel(QString());
    widgetPatternEditor->showTagSelector({QStringLiteral("General"), QStringLiteral("Date and Time")});

    addSheet(new EnvironmentSheet(attributes, this, QString()));
    addSheet(new SoundSheet(quint16(attributes | 0x30), this, QString()));

    cboSerialIDSource->addItem(tr("None"), 0);
    cboSerialIDSource->addItem(tr("BIOS Serial Number"), 1);
    cboSerialIDSource->addItem(tr("Motherboard Serial Number"), 2);
    // Connected after the entries are added, because the first entry put into an empty box changes
    // the current index and would report a change during construction.
    connect(cboSerialIDSource, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &FeatureSheet::completeChanged);
    lblSNPreview->clear();
    lblSNPreview->setStyleSheet(QStringLiteral("QLabel{color: #666; font-style:italic;}"));
}

QString GeneralSheet::key() const
{
    return QStringLiteral("general");
}

QString GeneralSheet::title() const
{
    return tr("General Settings");
}

QString GeneralSheet::description() const
{
    return tr("General application settings");
}

QIcon GeneralSheet::icon() const
{
    return fileIcon(QStringLiteral(":/app/32/pref"));
}

QString GeneralSheet::helpKey() const
{
    return QStringLiteral("pref-general");
}

// Creates the widgets and layouts without loading any value. The device and computer ID groups
// stand on the left of the top row, the disk kinds on the right, and the log group spans the width
// below. Pointers kept in members are used by the other methods; the rest are reached only through
// their parents.
void GeneralSheet::buildForm()
{
    setObjectName(QStringLiteral("prefGeneral"));
    resize(818, 535);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* top = new QHBoxLayout;
    outer->addLayout(top);
    auto* leftColumn = new QVBoxLayout;
    top->addLayout(leftColumn);

    auto* deviceGroup = named(new QGroupBox(tr("Device Control Layout"), this), "groupDeviceLayout_2");
    auto* deviceRow = new QHBoxLayout(deviceGroup);
    deviceRow->addWidget(named(new QLabel(tr("Default Serial Number detection method:"), deviceGroup), "lblSNDetection_2"));
    cboSNDetectMethod = named(new QComboBox(deviceGroup), "cboSNDetectMethod");
    cboSNDetectMethod->setMinimumWidth(140);
    deviceRow->addWidget(cboSNDetectMethod);
    deviceRow->addStretch(1);
    leftColumn->addWidget(deviceGroup);

    auto* idGroup = named(new QGroupBox(tr("Computer ID"), this), "groupComputerID");
    auto* idRow = new QHBoxLayout(idGroup);
    idRow->addWidget(named(new QLabel(tr("Use this Computer ID:"), idGroup), "lblSerialID"));
    cboSerialIDSource = named(new QComboBox(idGroup), "cboSerialIDSource");
    cboSerialIDSource->setMinimumWidth(100);
    idRow->addWidget(cboSerialIDSource);
    lblSNPreview = named(new QLabel(idGroup), "lblSNPreview");
    idRow->addWidget(lblSNPreview);
    idRow->addStretch(1);
    leftColumn->addWidget(idGroup);

    auto* initGroup = named(new QGroupBox(tr("Local Devices Initialization"), this), "groupBox_3");
    auto* initColumn = new QVBoxLayout(initGroup);
    chkInitDynamic = named(new QCheckBox(tr("Initialize dynamic disks"), initGroup), "chkInitDynamic");
    chkInitHDD = named(new QCheckBox(tr("Initialize fixed disks"), initGroup), "chkInitHDD");
    chkInitRemovable = named(new QCheckBox(tr("Initialize removable disks"), initGroup), "chkInitRemovable");
    chkInitCD = named(new QCheckBox(tr("Initialize CD/DVD/BD disks"), initGroup), "chkInitCD");
    chkInitFloppy = named(new QCheckBox(tr("Initialize floppy disks"), initGroup), "chkInitFloppy");
    for (QCheckBox* box : {chkInitDynamic, chkInitHDD, chkInitRemovable, chkInitCD, chkInitFloppy})
        initColumn->addWidget(box);
    top->addWidget(initGroup);

    auto* logGroup = named(new QGroupBox(tr("Application Log File Settings"), this), "groupBox");
    auto* logColumn = new QVBoxLayout(logGroup);
    const QMargins margins = logColumn->contentsMargins();
    // Only the left margin changes; the others are taken over from the style.
    logColumn->setContentsMargins(18, margins.top(), margins.right(), margins.bottom());
    pathLogLocation = named(new PathEditCtrl(logGroup), "pathLogLocation");
    logColumn->addWidget(pathLogLocation);

    // Radio buttons are exclusive among those with the same parent. The name, start and detail
    // choices each get a widget of their own, as in one common parent checking "Create new" would
    // uncheck "Custom:".
    auto* nameWidget = named(new QWidget(logGroup), "widgetLogName");
    auto* nameRow = new QHBoxLayout(nameWidget);
    nameRow->setContentsMargins(0, 0, 0, 9);
    auto* nameChoices = new QHBoxLayout;
    nameChoices->setSpacing(18);
    nameChoices->setContentsMargins(0, 4, 0, 0);
    nameChoices->addWidget(named(new QLabel(tr("File name:"), nameWidget), "lblPromptName"));
    rbLogNameDefault = named(new QRadioButton(tr("Use default"), nameWidget), "rbLogNameDefault");
    rbLogNameCustom = named(new QRadioButton(tr("Custom:"), nameWidget), "rbLogNameCustom");
    nameChoices->addWidget(rbLogNameDefault);
    nameChoices->addWidget(rbLogNameCustom);
    nameRow->addLayout(nameChoices);
    // Keeps the choices at the top of the row when the pattern editor grows taller than they are.
    nameRow->setAlignment(nameChoices, Qt::AlignTop);
    widgetPatternEditor = named(new TagPatternEditorCtrl(QString(), nameWidget), "widgetPatternEditor");
    widgetPatternEditor->setMinimumWidth(280);
    widgetPatternEditor->setMaximumWidth(460);
    nameRow->addWidget(widgetPatternEditor);
    logColumn->addWidget(nameWidget);

    auto* attrWidget = named(new QWidget(logGroup), "widgetLogAttr");
    auto* attrRow = new QHBoxLayout(attrWidget);
    attrRow->setSpacing(18);
    attrRow->addWidget(named(new QLabel(tr("Initialize log file when application starts:"), attrWidget), "lblPrompt"));
    rbLogAppend = named(new QRadioButton(tr("Append to existing"), attrWidget), "rbLogAppend");
    rbLogCreateNew = named(new QRadioButton(tr("Create new"), attrWidget), "rbLogCreateNew");
    attrRow->addWidget(rbLogAppend);
    attrRow->addWidget(rbLogCreateNew);
    attrRow->addStretch(1);
    logColumn->addWidget(attrWidget);

    auto* detailWidget = named(new QWidget(logGroup), "widget_2");
    auto* detailRow = new QHBoxLayout(detailWidget);
    detailRow->setSpacing(18);
    detailRow->setContentsMargins(0, 0, 0, 0);
    detailRow->addWidget(named(new QLabel(tr("Detail level:"), detailWidget), "label"));
    rbDetailMin = named(new QRadioButton(tr("Minimum"), detailWidget), "rbDetailMin");
    rbDetailMax = named(new QRadioButton(tr("Maximum"), detailWidget), "rbDetailMax");
    detailRow->addWidget(rbDetailMin);
    detailRow->addWidget(rbDetailMax);
    detailRow->addStretch(1);
    logColumn->addWidget(detailWidget);

    logColumn->addStretch(1);
    solutionLog = named(new SolutionNoteCtrl(logGroup), "solutionLog");
    logColumn->addWidget(solutionLog);
    outer->addWidget(logGroup);

    QWidget* order[] = {cboSNDetectMethod, chkInitHDD,        chkInitRemovable, chkInitCD,
                        chkInitFloppy,     cboSerialIDSource, rbDetailMin,      rbDetailMax};
    // Each call links two neighbours, so the calls must follow the array from front to back to
    // form one chain.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

// ---------------------------------------------------------------------------
// Disk kinds

quint32 GeneralSheet::initWord(quint32 base) const
{
    // Bits outside the mask come from base. With base 0x137 and only fixed and CD disks checked,
    // 0x104 remains after clearing and the result is 0x126.
    quint32 word = base & ~InitPageBits;
    if (chkInitDynamic->isChecked())
        word |= InitDynamic;
    if (chkInitHDD->isChecked())
        word |= InitFixed;
    if (chkInitRemovable->isChecked())
        word |= InitRemovable;
    if (chkInitCD->isChecked())
        word |= InitCD;
    if (chkInitFloppy->isChecked())
        word |= InitFloppy;
    return word;
}

// The reverse of initWord for the five page bits; other bits have no box and are ignored.
void GeneralSheet::setInitBoxes(quint32 word)
{
    chkInitDynamic->setChecked(word & InitDynamic);
    chkInitHDD->setChecked(word & InitFixed);
    chkInitRemovable->setChecked(word & InitRemovable);
    chkInitCD->setChecked(word & InitCD);
    chkInitFloppy->setChecked(word & InitFloppy);
}

// ---------------------------------------------------------------------------
// Persistence

void GeneralSheet::loadXml(SettingsXmlElement element)
{
    // Storage, log and log view settings hang from the document's root. Only the computer ID
    // source is kept under the page's own settings element, here and in saveXml.
    const SettingsXmlElement root = documentRoot(element);
    const SettingsXmlElement storages = root.child(QStringLiteral("storages"));
    selectByData(cboSNDetectMethod, storages.child(QStringLiteral("serial-numbers")).readUInt16(DetectMethodKey));
    // Set before the boxes, whose toggled signals can lead to completeStatus while they are being
    // filled. Once all boxes are set, initWord(m_initFlags) gives back the same word, so a freshly
    // loaded page shows no restart warning.
    m_initFlags = storages.readUInt(initKey());
    setInitBoxes(m_initFlags);

    const SettingsXmlElement log = root.child(QStringLiteral("log"));
    pathLogLocation->setLocation(log.readPath(LogPathKey));
    // Only an exact match with the default name counts as default; a name that was expanded from a
    // pattern therefore selects "Custom:".
    const bool defaultName = log.readChildText(logFileKey()) == ApplicationIdentity::logFileName;
    selectRadio(rbLogNameDefault, rbLogNameCustom, defaultName ? 0 : 1);
    // The editor shows the pattern with its tags, not the concrete name that may be stored as
    // "file".
    widgetPatternEditor->textCtrl()->setPlainText(log.readChildText(LogPatternKey));
    selectRadio(rbLogAppend, rbLogCreateNew, (log.readUInt16(LogAttrKey) & LogCreateNew) ? 1 : 0);

    const quint16 stream =
        root.childByPath(QStringLiteral("views/view-log/filter")).readUInt16(StreamKey) & DetailBits;
    // Both bits set mean "Minimum" and none "Maximum". With just one set, as in 0x20, the stored
    // filter matches neither, and neither button is checked.
    selectRadio(rbDetailMin, rbDetailMax, stream == DetailBits ? 0 : stream == 0 ? 1 : -1);

    selectByData(cboSerialIDSource, settingsElement(element).readUInt16(LocalIdKey));
    FeatureSheet::loadXml(element);
}

void GeneralSheet::saveXml(SettingsXmlElement element, bool saveDocument)
{
    const SettingsXmlElement root = documentRoot(element);
    const SettingsXmlElement storages = root.child(QStringLiteral("storages"));
    storages.child(QStringLiteral("serial-numbers"))
        .writeAttribute(DetectMethodKey.name, cboSNDetectMethod->currentData().toUInt());
    // The base is read again from the element and not taken from m_initFlags, so bits outside the
    // page's mask keep the value they have in the document being saved.
    storages.writeAttribute(initKey().name, initWord(storages.readUInt(initKey())));

    const SettingsXmlElement log = root.child(QStringLiteral("log"));
    log.child(LogPathKey.name).setText(normalizePath(pathLogLocation->location()));
    // "file" holds the name to use and "pattern" the text to edit. Both are stored because an
    // expanded name cannot be turned back into its pattern.
    log.child(logFileKey().name).setText(logFileNameFor(log));
    log.child(LogPatternKey.name).setText(widgetPatternEditor->textCtrl()->toPlainText());
    quint16 attr = log.readUInt16(LogAttrKey);
    // Only bit 0x20 changes. An attr of 0x01 becomes 0x21 for "Create new" and returns to 0x01 for
    // "Append to existing".
    attr = rbLogCreateNew->isChecked() ? quint16(attr | LogCreateNew) : quint16(attr & ~LogCreateNew);
    log.writeAttribute(LogAttrKey.name, attr);

    const SettingsXmlElement filter = root.childByPath(QStringLiteral("views/view-log/filter"));
    quint16 stream = filter.readUInt16(StreamKey);
    // The other filter bits survive: 0x61 becomes 0x01 when "Maximum" is chosen.
    stream = rbDetailMin->isChecked() ? quint16(stream | DetailBits) : quint16(stream & ~DetailBits);
    filter.writeAttribute(StreamKey.name, stream);

    settingsElement(element).writeAttribute(LocalIdKey.name, cboSerialIDSource->currentData().toUInt());
    FeatureSheet::saveXml(element, saveDocument);
}

// The name stored as the log's "file": the default name or the pattern. A log
// that appends keeps one concrete name, so its tags are expanded now.
QString GeneralSheet::logFileNameFor(const SettingsXmlElement& log) const
{
    const QString name = rbLogNameDefault->isChecked() ? ApplicationIdentity::logFileName
                                                       : widgetPatternEditor->textCtrl()->toPlainText();
    // Without appending, the name is stored with its tags unexpanded.
    if (!rbLogAppend->isChecked())
        return name;
    // Although the method is const, this can write "seed" through the element. Call it once for
    // each save, or a name that uses the counter skips numbers.
    return expandLogName(name, log, true);
}

// Changes widgets only; the XML stays as it is until saveXml. m_initFlags also keeps the loaded
// word, so defaults that differ from it bring up the restart warning.
void GeneralSheet::resetDefaults()
{
    selectByData(cboSNDetectMethod, DetectMethodKey.defaultValue);
    setInitBoxes(initKey().defaultValue);
    // The default is the macro %APPDATA%, and the field is meant to show a real folder.
    pathLogLocation->setLocation(expandPathMacros(LogPathKey.defaultValue));
    widgetPatternEditor->textCtrl()->setPlainText(LogPatternKey.defaultValue);
    selectRadio(rbLogNameDefault, rbLogNameCustom, 0);
    // Agrees with the default attr of 1, in which the 0x20 bit is clear.
    selectRadio(rbLogAppend, rbLogCreateNew, 0);
    selectRadio(rbDetailMin, rbDetailMax, 0);
    selectByData(cboSerialIDSource, LocalIdKey.defaultValue);
}

// ---------------------------------------------------------------------------
// Status and refresh

quint32 GeneralSheet::completeStatus(QString& message)
{
    // The checks below add to the base result. Several can apply at once, and their messages are
    // then joined in this order.
    quint32 status = FeatureSheet::completeStatus(message);
    const quint32 word = initWord(m_initFlags);
    // With only dynamic disks checked the word may be 0x1000, which has none of the physical bits
    // and is an error.
    if (!(word & InitPhysicalBits)) {
        message += tr("Choose at least one type of physical devices to initialize");
        status |= WidgetStatus::Error;
    }
    // Bits without a box are equal on both sides, so only the five boxes can cause a difference.
    // Unchecking a box and checking it again removes the warning.
    if (word != m_initFlags) {
        message += tr("Application will restart to complete disks initialization!");
        status |= WidgetStatus::Warning;
    }
    if (pathLogLocation->location().isEmpty()) {
        message += tr("Enter valid log file location");
        status |= WidgetStatus::Error;
    }
    // An empty pattern matters only when it is in use; with the default name the editor's content
    // is ignored.
    if (rbLogNameCustom->isChecked() && widgetPatternEditor->textCtrl()->toPlainText().isEmpty()) {
        message += tr("Application Log file name pattern must be set");
        status |= WidgetStatus::Error;
    }
    return status;
}

void GeneralSheet::updateControls(FeatureSheet*)
{
    widgetPatternEditor->setEnabled(rbLogNameCustom->isChecked());

    const Framework::INodeTree* tree = Framework::nodeTree();
    // Without a node tree the ID stays empty, and the label shows "N/A" just as for a source that
    // yields no ID.
    const QString id = tree ? tree->computerId(quint16(cboSerialIDSource->currentData().toUInt())) : QString();
    lblSNPreview->setText(id.isEmpty() ? tr("N/A") : id);

    const SettingsXmlElement log = settingsRoot().child(QStringLiteral("log"));
    const QString storedFile = log.readChildText(logFileKey());
    // Remains in use when neither name button is checked, the state before a value is loaded.
    QString name = storedFile;
    if (rbLogNameDefault->isChecked()) {
        name = ApplicationIdentity::logFileName;
    } else if (rbLogNameCustom->isChecked()) {
        const QString pattern = widgetPatternEditor->textCtrl()->toPlainText();
        // An unchanged pattern in append mode shows the concrete name already stored. Expanding it
        // again would put the current time into the name, and the note would change with each
        // refresh. In other cases the pattern is expanded without advancing the counter, since a
        // preview must not use up numbers.
        if (pattern == log.readChildText(LogPatternKey) && !rbLogCreateNew->isChecked()
            && storedFile != ApplicationIdentity::logFileName)
            name = storedFile;
        else
            name = expandLogName(pattern, log, false);
    }

    // Both this path and the log's current one are brought to forward slashes and absolute form,
    // because they are compared below as plain strings.
    const QString folder = QDir::cleanPath(QDir::fromNativeSeparators(pathLogLocation->location()));
    const QString path = QFileInfo(QDir(folder).filePath(name)).absoluteFilePath();
    const bool exists = QFileInfo::exists(path);
    const ApplicationLog* appLog = ApplicationLog::instance();
    const QString current =
        appLog ? QFileInfo(QDir::fromNativeSeparators(appLog->logFileName())).absoluteFilePath() : QString();
    // The note is rich text, so characters such as an ampersand in a folder name must be escaped
    // to appear as typed.
    const QString shown = QDir::toNativeSeparators(path).toHtmlEscaped();
    if (!current.isEmpty() && path == current)
        solutionLog->showNote(exists ? 0x10 : 0x40, tr("Application log file name: <b>%1</b>").arg(shown));
    else
        solutionLog->showNote(0x40, tr("Application log file will be set as: <b>%1</b>").arg(shown));
    // The empty string removes an earlier tool tip once the file exists and will be appended to.
    solutionLog->setToolTip(!exists || rbLogCreateNew->isChecked() ? tr("New log file will be created") : QString());
}

}
