#pragma once

// One task: a long operation over a list of target nodes with its flag word,
// its error-handling filters, an optional sector range and the information of
// its disk cached when it was built. It owns one task record per target disk
// (made by createTag) and its result, state and progress follow them.

#include "NodeCore.h"
#include "SettingsXml.h"
#include "filters/ErrorFilter.h"
#include "filters/PerformanceFilter.h"
#include "filters/SmartFilter.h"
#include "state/ProcessState.h"
#include "Smart.h"

#include <QCoreApplication>

class FeatureSheet;
class NodeDevice;
class ProcessTag;
class QWidget;
enum class FeatureSheetAttr : quint16;

// Flag word bits of a task.
namespace ProcessingMask {
constexpr quint64 DiskImage = 0x100;
constexpr quint64 DiskManagement = 0x10000;
constexpr quint64 OpenImage = 1ull << 57;
constexpr quint64 ShowProgress = 1ull << 58;
constexpr quint64 NumberRecords = 1ull << 60;
constexpr quint64 ErrorPage = 1ull << 61;
constexpr quint64 ShowDialog = 1ull << 62;
constexpr quint64 ShowMessage = 1ull << 63;
// The user's own bits, read from the settings.
constexpr quint64 UserBits = ShowDialog | ShowMessage;
// The operation bits alone (bits 56-58 and 60-63 cleared).
constexpr quint64 Operations = 0x08FFFFFFFFFFFFFFull;
}

// The disk information a task keeps from when it was built.
class DeviceCache : public IPublisher {
    Q_DECLARE_TR_FUNCTIONS(ProcessingOptions)
public:
    void publishPainter(DrawCaret& caret) const override;
    void publishXml(XmlWriter& writer) const override;

    CachedEntries entries;
    // Read only when a report asks for them: reading a disk's S.M.A.R.T.
    // data is slow and each new task would pay for it.
    mutable bool smartRead = false;
    mutable SMART_PARAM smartParameters;
    mutable SMART_ATTR_ARRAY smartAttributes;
    NodeGuard<NodeDevice> smartSource;

    void readSmart() const;
};

class ProcessingOptions : public ProcessGroupStateT<ProcessTag*>, public IProperty, public IPersistenceXML {
    Q_DECLARE_TR_FUNCTIONS(ProcessingOptions)
public:
    ProcessingOptions(NodeDevice* device, ActionState* owner, const quint64& mask);
    ~ProcessingOptions() override;

    QIcon actionIcon() const override;
    void complete(quint8 result, const QString& message) override;
    // Forgets the log entry only.
    void reset() override;
    QString expandNameTags(const QString& pattern, bool withFirstTag) const override;

    virtual QString entryTextById(int id) const;
    virtual QString entryTextByKey(const QString& key) const;
    virtual void clearDeviceInfo();
    virtual QString elementName() const { return QStringLiteral("process"); }
    virtual QString processTitle() const;
    virtual QString operationsText() const { return maskVerbs(mask); }
    // The task's option pages, new each time; the caller owns them.
    virtual QList<FeatureSheet*> sheets(const FeatureSheetAttr& attributes);
    // Runs the task dialog when the flag word asks for it (bit 62), else
    // accepts at once; 1 for OK. Accepted options without an owner take what
    // the pages saved under "processing".
    int execTaskDialog(const FeatureSheetAttr& attributes, QWidget* parent = nullptr);
    virtual void addTargets(const NodeCoreList& nodes);
    virtual void addTargetVector(const QVector<NodeCore*>& nodes);
    virtual void addTarget(NodeCore* node);
    virtual void removeTarget(NodeCore* node);
    virtual bool hasTarget(NodeCore* node) const;
    virtual int targetCount() const;
    virtual void clearTargets() { m_targets.clear(); }
    // Null for a target that has gone since it was added.
    virtual NodeCore* firstTarget() const { return target(0); }
    virtual NodeCore* target(unsigned index) const;
    virtual void finish(const quint8& result, const QString& message, const XmlAttribute<bool>& key,
                        const QString& group);
    virtual void finishCurrent(const XmlAttribute<bool>& key, const QString& group);
    virtual void updateMessage(const QString& message) { complete(result(), message); }
    // A new record for the target, or null when it does not suit the task.
    virtual ProcessTag* createTag(NodeCore* target) = 0;
    virtual PropertyItem* fillStateProperties();
    virtual SettingsXmlElement settingsElement() const;
    virtual void optionsHook59(DrawCaret&) const {}
    virtual void optionsHook60(DrawCaret&) const {}
    virtual void optionsHook61(XmlWriter&) const {}
    virtual void optionsHook62(XmlWriter&) const {}
    virtual void cacheDeviceInfo(NodeDevice* device);

    // IPersistenceXML
    void save() override;
    void saveXml(SettingsXmlElement element, bool flush) override;
    void load() override;
    void loadXml(SettingsXmlElement element) override;
    void resetDefaults() override;

    // ILoggable
    void logState(LogEntry* parent);

    // IPublisher, IProperty
    void publishPainter(DrawCaret& caret) const override;
    void publishXmlBegin(XmlWriter& writer) const override;
    void publishXmlBody(XmlWriter& writer) const override;
    PropertyItem* properties() override;
    QString toolTip(quint32) const override { return QString(); }

    NodeDevice* device() const { return m_device.get(); }
    const QVector<ProcessTag*>& tags() const { return records(); }
    ProcessTag* appendTag(ProcessTag* tag);
    int nextTagNumber() { return ++tagCounter; }

    static QString maskTitle(quint64 mask);
    static QString maskVerbs(quint64 mask);
    static QString maskParticiple(quint64 mask);
    static QString resultSummary(quint8 result, quint64 mask);
    static bool isMessageShown(const QString& group, const XmlAttribute<bool>& key);
    static void setMessageShown(const QString& group, const XmlAttribute<bool>& key, bool shown);
    // Bit 52 (S.M.A.R.T. watch) or 53 (rate watch) of the program's feature word.
    static bool featureEnabled(int bit);
    static QString rangeText(qint64 start, qint64 count, bool defaultWord);

    ErrorFilter errorFilter;
    PerformanceFilter performanceFilter;
    SmartFilter smartFilter;
    qint64 rangeStart = 0;
    qint64 rangeCount = 0;
    DeviceCache deviceCache;
    quint64 mask;
    int tagCounter = 0;

protected:
    void completeSteps(quint8 result, const QString& message);
    // The error-handling page when the flag word asks for it, over the
    // task's own "error-handling" element.
    QList<FeatureSheet*> errorHandlingSheets(const FeatureSheetAttr& attributes) const;
    void fillCommonProperties(PropertyItem* root, bool stateTree);

    NodeGuard<NodeDevice> m_device;
    QList<NodeGuard<NodeCore>> m_targets;
};
