#include "tasks/ProcessingOptions.h"

#include "ComponentInfo.h"
#include "FeatureSheet.h"
#include "preferences/ErrorsSheet.h"
#include "IProcessResult.h"
#include "NodeDevice.h"
#include "TextFunctions.h"
#include "Message.h"
#include "NameTags.h"
#include "Application.h"
#include "tasks/FeatureTaskDlg.h"
#include "tasks/ProcessTag.h"


namespace {

enum class Test { Any, All };

struct MaskRow {
    quint64 bits;
    Test test;
    const char* name;
    const char* verb;
};

// Operation rows in title order.
const MaskRow kRows[] = {
    {0x08, Test::Any, QT_TRANSLATE_NOOP("ProcessingOptions", "Examine"), "Examine"},
    {0x10, Test::Any, QT_TRANSLATE_NOOP("ProcessingOptions", "Erase"), "Erase"},
    {0x40, Test::Any, QT_TRANSLATE_NOOP("ProcessingOptions", "Wipe"), "Wipe"},
    {0x04, Test::Any, QT_TRANSLATE_NOOP("ProcessingOptions", "Clone"), "Clone"},
    {0x20, Test::Any, QT_TRANSLATE_NOOP("ProcessingOptions", "Secure Erase"), "Secure Erase"},
    {0x01, Test::Any, QT_TRANSLATE_NOOP("ProcessingOptions", "Scan Volume"), "Scan"},
    {0x02, Test::Any, QT_TRANSLATE_NOOP("ProcessingOptions", "Scan Disk"), "Scan"},
    {0x2000000000000500ull, Test::All, QT_TRANSLATE_NOOP("ProcessingOptions", "Create Disk Image"), "Create"},
    {0x0200000000000300ull, Test::All, QT_TRANSLATE_NOOP("ProcessingOptions", "Open Disk Image"), "Open"},
    {0x300, Test::All, QT_TRANSLATE_NOOP("ProcessingOptions", "Mount Disk Image"), "Mount"},
    {0x2000000000000900ull, Test::All, QT_TRANSLATE_NOOP("ProcessingOptions", "Verify Disk Image"), "Verify"},
    {0x30000, Test::All, QT_TRANSLATE_NOOP("ProcessingOptions", "Initialize Disk"), "Initialize"},
    {0x50000, Test::All, QT_TRANSLATE_NOOP("ProcessingOptions", "Create Virtual Disk"), "Create"},
    {0x90000, Test::All, QT_TRANSLATE_NOOP("ProcessingOptions", "Create Virtual Partition"), "Create"},
    {0x110000, Test::All, QT_TRANSLATE_NOOP("ProcessingOptions", "Convert Partition Table"), "Convert"},
    {0x210000, Test::All, QT_TRANSLATE_NOOP("ProcessingOptions", "Rollback Partition Changes"), "Rollback"},
    {0x2000000000410000ull, Test::All, QT_TRANSLATE_NOOP("ProcessingOptions", "Create New Partition"), "Create"},
    {0x810000, Test::All, QT_TRANSLATE_NOOP("ProcessingOptions", "Convert Partition Style"), "Convert"},
    {0x2000000001010000ull, Test::All, QT_TRANSLATE_NOOP("ProcessingOptions", "Format Partition"), "Format"},
    {0x2010000, Test::All, QT_TRANSLATE_NOOP("ProcessingOptions", "Set Active Partition"), "Set Active"},
    {0x4010000, Test::All, QT_TRANSLATE_NOOP("ProcessingOptions", "Delete Partition"), "Delete"},
    {0x2000000008010000ull, Test::All, QT_TRANSLATE_NOOP("ProcessingOptions", "Resize Partition"), "Resize"},
    {0x10010000, Test::All, QT_TRANSLATE_NOOP("ProcessingOptions", "Change Partition Attributes"), "Modify"},
    {0x20010000, Test::All, QT_TRANSLATE_NOOP("ProcessingOptions", "Synchronize Boot Sectors"), "Synchronize"},
    {0x40010000, Test::All, QT_TRANSLATE_NOOP("ProcessingOptions", "Change Volume File Tables"), "Change"},
    {0x80010000, Test::All, QT_TRANSLATE_NOOP("ProcessingOptions", "Edit Partition Table"), "Edit"},
};

bool matches(const MaskRow& row, quint64 mask)
{
    // "Mount" is 0x300 without the open-image row.
    if (row.bits == 0x300 && (mask & 0x0200000000000300ull) == 0x0200000000000300ull)
        return false;
    return row.test == Test::Any ? (mask & row.bits) != 0 : (mask & row.bits) == row.bits;
}

const char* const kVerbOrder[] = {"Examine", "Erase", "Wipe", "Clone", "Secure Erase", "Scan", "Create", "Open",
                                  "Mount", "Verify", "Initialize", "Convert", "Rollback", "Format", "Set Active",
                                  "Delete", "Resize", "Modify", "Synchronize", "Change", "Edit"};

QString joinNames(const QStringList& names)
{
    QString text;
    for (const QString& name : names)
        text += name + QStringLiteral(", ");
    return joinWithAnd(text, {QStringLiteral(" Partition"), QStringLiteral(" Disk Image")});
}

const QList<int> kDiskIds = {2, 41, 51, 52, 28, 53, 17};
const QList<int> kGeometryIds = {58, 68, 66, 49};

QString tr(const char* text)
{
    return QCoreApplication::translate("ProcessingOptions", text);
}

}

// ---- Names of a flag word ----

QString ProcessingOptions::maskTitle(quint64 mask)
{
    QStringList names;
    for (const MaskRow& row : kRows) {
        if (matches(row, mask))
            names << ::tr(row.name);
    }
    return joinNames(names);
}

QString ProcessingOptions::maskVerbs(quint64 mask)
{
    QStringList verbs;
    for (const char* verb : kVerbOrder) {
        for (const MaskRow& row : kRows) {
            if (qstrcmp(row.verb, verb) == 0 && matches(row, mask)) {
                verbs << ::tr(verb);
                break;
            }
        }
    }
    return joinNames(verbs);
}

QString ProcessingOptions::maskParticiple(quint64 mask)
{
    struct Participle {
        quint64 bits;
        Test test;
        const char* text;
    };
    static const Participle rows[] = {
        {0x10, Test::Any, QT_TRANSLATE_NOOP("ProcessingOptions", "Erased")},
        {0x40, Test::Any, QT_TRANSLATE_NOOP("ProcessingOptions", "Wiped")},
        {0x04, Test::Any, QT_TRANSLATE_NOOP("ProcessingOptions", "Cloned")},
        {0x08, Test::Any, QT_TRANSLATE_NOOP("ProcessingOptions", "Examined")},
        {0x20, Test::Any, QT_TRANSLATE_NOOP("ProcessingOptions", "Secure Erased")},
        {0x03, Test::Any, QT_TRANSLATE_NOOP("ProcessingOptions", "Scanned")},
        {0x2000000000000500ull, Test::All, QT_TRANSLATE_NOOP("ProcessingOptions", "Created")},
        {0x0200000000000300ull, Test::All, QT_TRANSLATE_NOOP("ProcessingOptions", "Opened")},
        {0x300, Test::All, QT_TRANSLATE_NOOP("ProcessingOptions", "Mounted")},
        {0x2000000000000900ull, Test::All, QT_TRANSLATE_NOOP("ProcessingOptions", "Verified")},
        {0x20000, Test::Any, QT_TRANSLATE_NOOP("ProcessingOptions", "Initialized")},
        {0x1000000, Test::Any, QT_TRANSLATE_NOOP("ProcessingOptions", "Formated")},
        {0x4000000, Test::Any, QT_TRANSLATE_NOOP("ProcessingOptions", "Deleted")},
        {0x8000000, Test::Any, QT_TRANSLATE_NOOP("ProcessingOptions", "Resized")},
        {0x20000000, Test::Any, QT_TRANSLATE_NOOP("ProcessingOptions", "Synchronized")},
        {0x900000, Test::Any, QT_TRANSLATE_NOOP("ProcessingOptions", "Converted")},
        {0x4C0000, Test::Any, QT_TRANSLATE_NOOP("ProcessingOptions", "Created")},
        {0xD2200000ull, Test::Any, QT_TRANSLATE_NOOP("ProcessingOptions", "Modified")},
    };
    for (const Participle& row : rows) {
        if (row.test == Test::Any ? (mask & row.bits) != 0 : (mask & row.bits) == row.bits)
            return ::tr(row.text);
    }
    return ::tr("Processed");
}

QString ProcessingOptions::resultSummary(quint8 result, quint64 mask)
{
    const QString participle = maskParticiple(mask);
    if (result == 0x01)
        return participle;
    if (!(result & 0x06))
        return ActionState::statusText(result);
    return QString(result & 0x02 ? "%1 with warnings" : "%1 with errors").arg(participle);
}

bool ProcessingOptions::isMessageShown(const QString& group, const XmlAttribute<bool>& key)
{
    SettingsXml* settings = SettingsXml::instance();
    if (!settings)
        return key.defaultValue;
    SettingsXmlElement e = settings->rootChild(QStringLiteral("messages"));
    if (!group.isEmpty())
        e = e.child(group);
    return e.readString({key.name, key.defaultValue ? QStringLiteral("true") : QStringLiteral("false")}) ==
           QLatin1String("true");
}

void ProcessingOptions::setMessageShown(const QString& group, const XmlAttribute<bool>& key, bool shown)
{
    SettingsXml* settings = SettingsXml::instance();
    if (!settings)
        return;
    SettingsXmlElement e = settings->rootChild(QStringLiteral("messages"));
    if (!group.isEmpty())
        e = e.child(group);
    e.writeAttribute(key.name, shown ? QStringLiteral("true") : QStringLiteral("false"));
    settings->save();
}

bool ProcessingOptions::featureEnabled(int bit)
{
    return Framework::ComponentInfo::instance().hasFeatures(1ull << bit);
}

QString ProcessingOptions::rangeText(qint64 start, qint64 count, bool defaultWord)
{
    if (start == 0 && count == -1)
        return defaultWord ? ::tr("Default") : ::tr("Whole disk");
    const QString end = count == -1 ? ::tr("to the end of disk") : ::tr("%1 sector(s) in total").arg(count);
    return ::tr("Starting from %1 sector and %2").arg(start).arg(end);
}

// ---- Life ----

ProcessingOptions::ProcessingOptions(NodeDevice* device, ActionState* owner, const quint64& mask)
    : ProcessGroupStateT<ProcessTag*>(QString(), owner), mask(mask)
{
    errorFilter.resetDefaults();
    if (featureEnabled(53))
        performanceFilter.resetDefaults();
    if (featureEnabled(52))
        smartFilter.resetDefaults();
    setTitledEntry(QStringLiteral("started"), tr("Never"));
    setTitledEntry(QStringLiteral("elapsed"), formatDuration(0));
    setTitledEntry(QStringLiteral("errors"), QString());
    setTitledEntry(QStringLiteral("status"), QString());
    setTitledEntry(QStringLiteral("result"), QString());
    if (SettingsXml* settings = SettingsXml::instance()) {
        resetDefaults();
        loadXml(settings->rootChild(QStringLiteral("processing")));
    }
    ProcessingOptions::cacheDeviceInfo(device);
    setTitle(maskTitle(mask));
}

ProcessingOptions::~ProcessingOptions()
{
    for (ProcessTag* tag : records())
        tag->forgetOwner();
    for (int i = size() - 1; i >= 0; --i)
        delete at(i);
    clear();
    m_result = 0;
    m_state = 0;
    m_targets.clear();
}

ProcessTag* ProcessingOptions::appendTag(ProcessTag* tag)
{
    append(tag);
    return tag;
}

QIcon ProcessingOptions::actionIcon() const
{
    QIcon icon(QStringLiteral(":/processes/run"));
    icon.addFile(QStringLiteral(":/processes/32/run"));
    icon.addFile(QStringLiteral(":/processes/48/run"));
    return icon;
}

void ProcessingOptions::completeSteps(quint8 result, const QString& message)
{
    IProcessState::complete(result, message);
    if (auto* app = Framework::Application::instance())
        app->addResult(result);
    setState(6);
    setEntryText(QStringLiteral("result"), resultSummary(this->result(), mask));
}

void ProcessingOptions::complete(quint8 result, const QString& message)
{
    completeSteps(result, message);
}

void ProcessingOptions::reset()
{
    m_logEntry = nullptr;
}

void ProcessingOptions::finish(const quint8& result, const QString& message, const XmlAttribute<bool>& key,
                               const QString& group)
{
    completeSteps(result, message);
    const quint8 now = this->result();
    if (!(mask & ProcessingMask::ShowMessage) || now == 0x08 || now == 0x20 || now == 0x40 || now == 0x80)
        return;
    if (!isMessageShown(group, key))
        return;
    Message box(title(), QStringLiteral("<p>") + resultText().toHtmlEscaped(), QMessageBox::NoIcon,
                QMessageBox::Ok, QMessageBox::Ok);
    box.setWindowIcon(actionIcon());
    box.setIconPixmap(IProcessResult::resultPixmap(now, 32));
    // The box stores the check box's state under "messages"/group when it closes.
    Message::prepareAlwaysShow(&box, key, group, tr("Always show this message"));
    Message::present(box);
}

void ProcessingOptions::finishCurrent(const XmlAttribute<bool>& key, const QString& group)
{
    finish(result(), QString(), key, group);
}

// ---- Targets ----

void ProcessingOptions::addTargets(const NodeCoreList& nodes)
{
    for (NodeCore* node : nodes)
        addTarget(node);
}

void ProcessingOptions::addTargetVector(const QVector<NodeCore*>& nodes)
{
    for (NodeCore* node : nodes)
        addTarget(node);
}

void ProcessingOptions::addTarget(NodeCore* node)
{
    if (node && !hasTarget(node))
        m_targets.append(node);
}

void ProcessingOptions::removeTarget(NodeCore* node)
{
    for (int i = 0; i < m_targets.size(); ++i) {
        if (m_targets[i].identity() == node) {
            m_targets.removeAt(i);
            return;
        }
    }
}

bool ProcessingOptions::hasTarget(NodeCore* node) const
{
    for (const NodeGuard<NodeCore>& t : m_targets) {
        if (t.identity() == node && t.get())
            return true;
    }
    return false;
}

int ProcessingOptions::targetCount() const
{
    return m_targets.size();
}

NodeCore* ProcessingOptions::target(unsigned index) const
{
    return index < unsigned(m_targets.size()) ? m_targets[int(index)].get() : nullptr;
}

QList<FeatureSheet*> ProcessingOptions::sheets(const FeatureSheetAttr&)
{
    return {};
}

QList<FeatureSheet*> ProcessingOptions::errorHandlingSheets(const FeatureSheetAttr& attributes) const
{
    if (!(mask & ProcessingMask::ErrorPage))
        return {};
    return {new Framework::ErrorsSheet(quint16(attributes))};
}

int ProcessingOptions::execTaskDialog(const FeatureSheetAttr& attributes, QWidget* parent)
{
    // The constructor reads the switches before a derived task's element is
    // known; the user's last choice for this kind of task counts from here.
    if (SettingsXml* settings = SettingsXml::instance()) {
        const quint64 stored = settings->rootChild(QStringLiteral("processing"))
                                   .child(elementName())
                                   .readUInt64({QStringLiteral("mask"), mask});
        mask = (mask & ~ProcessingMask::UserBits) | (stored & ProcessingMask::UserBits);
    }
    if (!(mask & ProcessingMask::ShowDialog))
        return 1;
    int result = 0;
    {
        FeatureTaskDlg dialog(*this, quint16(attributes), parent);
        result = FeatureTaskDlg::run(dialog);
    }
    if (result == 1 && !owner()) {
        if (SettingsXml* settings = SettingsXml::instance())
            loadXml(settings->rootChild(QStringLiteral("processing")));
    }
    return result;
}

QString ProcessingOptions::processTitle() const
{
    return tr("Disk processing");
}

// ---- Disk information ----

QString ProcessingOptions::entryTextById(int id) const
{
    return deviceCache.entries.text(propertyKey(id));
}

QString ProcessingOptions::entryTextByKey(const QString& key) const
{
    return deviceCache.entries.text(key);
}

void ProcessingOptions::clearDeviceInfo()
{
    m_device = NodeGuard<NodeDevice>();
    deviceCache.smartSource = NodeGuard<NodeDevice>();
}

void ProcessingOptions::cacheDeviceInfo(NodeDevice* device)
{
    m_device = device;
    deviceCache.entries.clear();
    deviceCache.smartRead = false;
    deviceCache.smartParameters = SMART_PARAM();
    deviceCache.smartAttributes = SMART_ATTR_ARRAY();
    deviceCache.smartSource = device;
    if (!device)
        return;
    NodeEntries entries;
    device->fillEntries(entries, kDiskIds + kGeometryIds);
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        deviceCache.entries.setEntry(it.key(), it->title, it->text.isEmpty() ? tr("N/A") : it->text);
    deviceCache.entries.setEntry(QStringLiteral("disk_sectors"), QString(), QString::number(device->sectorCount()));
    deviceCache.entries.setEntry(QStringLiteral("disk_bps"), QString(), QString::number(device->sectorSize()));
}

void DeviceCache::readSmart() const
{
    if (smartRead)
        return;
    smartRead = true;
    if (NodeDevice* device = smartSource.get()) {
        smartAttributes = device->smartAttributes();
        smartParameters = device->smartParameters();
    }
}

// ---- Name tags ----

QString ProcessingOptions::expandNameTags(const QString& pattern, bool withFirstTag) const
{
    QString text = IProcessState::expandNameTags(pattern, withFirstTag);
    text.replace(QStringLiteral("{ProcessedAs}"), maskParticiple(mask & ProcessingMask::Operations));
    text.replace(QStringLiteral("{Range}"), rangeText(rangeStart, rangeCount, false));
    if (withFirstTag && !isEmpty() && hasNameTags(text))
        text = first()->expandNameTags(text, true);
    return text;
}

// ---- Settings ----

SettingsXmlElement ProcessingOptions::settingsElement() const
{
    SettingsXml* settings = SettingsXml::instance();
    return settings ? settings->rootChild(QStringLiteral("processing")).child(elementName()) : SettingsXmlElement();
}

void ProcessingOptions::save()
{
    if (SettingsXml* settings = SettingsXml::instance()) {
        saveXml(settings->rootChild(QStringLiteral("processing")), false);
        settings->save();
    }
}

void ProcessingOptions::saveXml(SettingsXmlElement element, bool flush)
{
    errorFilter.saveXml(element, flush);
    const SettingsXmlElement handling = element.child(QStringLiteral("error-handling"));
    if (featureEnabled(53))
        performanceFilter.saveXml(handling, flush);
    if (featureEnabled(52))
        smartFilter.saveXml(handling, flush);
    if (flush && element.document())
        element.document()->save();
}

void ProcessingOptions::load()
{
    resetDefaults();
    if (SettingsXml* settings = SettingsXml::instance())
        loadXml(settings->rootChild(QStringLiteral("processing")));
}

void ProcessingOptions::loadXml(SettingsXmlElement element)
{
    const quint64 stored = element.child(elementName()).readUInt64({QStringLiteral("mask"), mask});
    mask = (mask & ~ProcessingMask::UserBits) | (stored & ProcessingMask::UserBits);
    errorFilter.loadXml(element);
    const SettingsXmlElement handling = element.child(QStringLiteral("error-handling"));
    if (featureEnabled(53))
        performanceFilter.loadXml(handling);
    if (featureEnabled(52))
        smartFilter.loadXml(handling);
}

void ProcessingOptions::resetDefaults()
{
    errorFilter.resetDefaults();
    if (featureEnabled(53))
        performanceFilter.resetDefaults();
    if (featureEnabled(52))
        smartFilter.resetDefaults();
}

void ProcessingOptions::logState(LogEntry* parent)
{
    PropertyItem* tree = properties();
    tree->publishToLog(parent ? parent : logEntry());
    delete tree;
}
