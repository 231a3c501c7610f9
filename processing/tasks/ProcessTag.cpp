#include "tasks/ProcessTag.h"

#include "Kernel/KernelEvents.h"
#include "NameTags.h"
#include "Paths.h"
#include "TextFunctions.h"
#include "tasks/ProcessingOptions.h"
#include "texts/OperationTexts.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTextDocumentFragment>

namespace {

constexpr quint32 kQueuedBusy = NodeAttr::Queued | NodeAttr::Busy;

QString plainText(const QString& rich)
{
    return QTextDocumentFragment::fromHtml(rich).toPlainText();
}

}

ProcessTag::ProcessTag(ProcessingOptions* owner, int processKind, NodeCore* target, bool finished)
    : IProcessState(Core::OperationTexts::operationName(processKind), owner),
      m_finished(finished),
      m_processKind(processKind),
      m_target(target),
      m_owner(owner)
{
    if (target)
        target->setAttribute(+NodeAttr::Queued, true);
    if (owner) {
        owner->appendTag(this);
        setSequence(owner->nextTagNumber());
    }
    setMessage(tr("Waiting..."));
    if (target) {
        NodeEntries entries;
        target->fillEntries(entries, {});
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            m_targetEntries.setEntry(it.key(), it->title, it->text);
        m_targetAttributes = int(target->attributes());
        setTitle(QStringLiteral("%1 '%2'")
                     .arg(Core::OperationTexts::operationVerb(processKind), entryTextById(NodePropertyId::Title)));
    }
    setTitledEntry(QStringLiteral("name"), plainText(title()));
    setTitledEntry(QStringLiteral("started"), tr("Never"));
    setTitledEntry(QStringLiteral("elapsed"), formatDuration(0));
    setTitledEntry(QStringLiteral("errors"), QString());
    setTitledEntry(QStringLiteral("status"), QString());
    setTitledEntry(QStringLiteral("result"), QString());
    setState(2);
}

ProcessTag::~ProcessTag()
{
    detachTarget();
}

void ProcessTag::markTarget(quint32 clear, quint32 set)
{
    if (NodeCore* node = m_target.get()) {
        if (clear)
            node->setAttribute(clear, false);
        if (set)
            node->setAttribute(set, true);
    }
}

void ProcessTag::detachTarget()
{
    markTarget(kQueuedBusy, 0);
    m_target = NodeGuard<NodeCore>();
}

cStorage* ProcessTag::storageObject() const
{
    auto* storage = dynamic_cast<IKernelStorage*>(m_target.get());
    return storage ? storage->storage() : nullptr;
}

int ProcessTag::elapsedSeconds() const
{
    if (m_elapsed != 0 || m_startTime.isNull())
        return m_elapsed;
    return int(qRound64(m_startTime.msecsTo(QDateTime::currentDateTime()) / 1000.0));
}

int ProcessTag::state() const
{
    if (m_progress >= 1 && m_progress <= 99 && m_state != 5 && m_state != 6)
        return 4;
    return m_state;
}

bool ProcessTag::isRunning() const
{
    const int s = state();
    return s >= 3 && s <= 5;
}

QString ProcessTag::entryTextById(int id) const
{
    return m_targetEntries.text(propertyKey(id));
}

QString ProcessTag::entryTextByKey(const QString& key) const
{
    return m_targetEntries.text(key);
}

void ProcessTag::setEntryById(int id, const QString& text)
{
    m_targetEntries.setEntry(propertyKey(id), propertyTitle(id), text);
}

QString ProcessTag::pathWithoutSuffix(const QString& path)
{
    const QFileInfo info(path);
    QString folder = normalizePath(info.absolutePath());
    if (!folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QDir::separator()))
        folder += QDir::separator();
    return folder + info.completeBaseName();
}

void ProcessTag::begin(const ProgressEvent& event)
{
    m_startTime = QDateTime::currentDateTime();
    setMessage(Core::OperationTexts::operationStatus(event.processKind));
    setEntryText(QStringLiteral("status"), message());
    setEntryText(QStringLiteral("started"), m_startTime.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")));
    errorCount = 0;
    lastErrorCode = 0;
    sameErrorCode = true;
    errorText.clear();
    m_progress = 0;
    m_result = 0;
    setState(3);
    if (NodeCore* node = m_target.get()) {
        markTarget(NodeAttr::Queued | NodeAttr::Populated, +NodeAttr::Busy);
        if (m_processKind == 2)
            markTarget(0, +NodeAttr::Locked);
        if (auto* node2 = dynamic_cast<NodeStatic*>(node))
            node2->processingValues().clear();
    }
    if (m_owner) {
        auto* geometry = dynamic_cast<IStorageGeometry*>(m_target.get());
        const quint32 bps = geometry && geometry->sectorSize() ? geometry->sectorSize() : 512;
        const PerformanceFilter& theirs = m_owner->performanceFilter;
        performanceFilter.inUse = theirs.inUse;
        performanceFilter.minimalRate = theirs.minimalRate;
        performanceFilter.strikes = theirs.strikes;
        performanceFilter.bytesPerUnit = qint32(bps);
        performanceFilter.resetMeasurement();
        const SmartFilter& smart = m_owner->smartFilter;
        smartFilter.watchedIds = smart.watchedIds;
        smartFilter.enabled = smart.enabled;
        smartFilter.preliminary = smart.preliminary;
        smartFilter.checkEvery = smart.checkEvery;
        smartFilter.resetCheckPoint();
    }
    log(tr("%1 - started").arg(title()), 0);
}

void ProcessTag::complete(quint8 result, const QString& message)
{
    IProcessState::complete(result, message);
    m_elapsed = m_startTime.isNull()
                    ? 0
                    : int(qRound64(m_startTime.msecsTo(QDateTime::currentDateTime()) / 1000.0));
    setEntryText(QStringLiteral("elapsed"), formatDuration(quint32(elapsedSeconds())));
    setEntryText(QStringLiteral("status"), statusText(this->result()));
    if (!testResult(0x58))
        m_progress = 100;
    if (entryText(QStringLiteral("errors")).isEmpty()) {
        QString errors;
        if (result & 0x06)
            errors = message.isEmpty() ? tr("With some issues") : message;
        else if (result == 0x10)
            errors = message.isEmpty() ? tr("Critical failure") : message;
        else
            errors = tr("No Errors");
        setEntryText(QStringLiteral("errors"), errors);
    }
    if (performanceFilter.inUse) {
        auto rate = [](quint16 value) {
            return value ? QStringLiteral("%1 MB\\sec").arg(value)
                         : QCoreApplication::translate("PerformanceFilter", "N/A");
        };
        setEntry(QStringLiteral("rw_rate_avg"), tr("Average RW rate"), rate(performanceFilter.averageRate));
        setEntry(QStringLiteral("rw_rate_worse"), tr("Worse RW rate"), rate(performanceFilter.worstRate));
    }
    auto* node = dynamic_cast<NodeStatic*>(m_target.get());
    if (node)
        node->refreshTexts();
    if (entryText(QStringLiteral("result")).isEmpty() && m_owner)
        setEntryText(QStringLiteral("result"), ProcessingOptions::resultSummary(result, m_owner->mask));
    if (node)
        writeTaskValues();
    logResults();
    markTarget(kQueuedBusy, 0);
    markTarget(+NodeAttr::Locked, 0);
}

void ProcessTag::writeTaskValues()
{
    auto* node = dynamic_cast<NodeStatic*>(m_target.get());
    QVariantMap& values = node->processingValues();
    const QLocale locale;
    values[QStringLiteral("type")] = Core::OperationTexts::operationVerb(m_processKind);
    values[QStringLiteral("started")] = QStringLiteral("%1 at %2").arg(
        locale.toString(m_startTime.date(), QLocale::ShortFormat), locale.toString(m_startTime.time(), QLocale::ShortFormat));
    values[QStringLiteral("elapsed")] = formatDuration(quint32(elapsedSeconds()));
    values[QStringLiteral("status")] = statusText(result());
    values[QStringLiteral("errors")] = entryText(QStringLiteral("errors"));
    values[QStringLiteral("result")] = entryText(QStringLiteral("result"));
    values[QStringLiteral("progress")] = m_progress;
    values[QStringLiteral("note")] = message();
}

void ProcessTag::logResults()
{
    ApplicationLog* log = ApplicationLog::instance();
    LogEntry* entry = logEntry();
    if (!log || !entry)
        return;
    LogEntry* results = log->addChild(entry, tr("Processing results"), 0, 0);
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (it->hidden)
            continue;
        log->addChild(results, QStringLiteral("%1%2").arg(it->title, -40, QLatin1Char('.')).arg(it->text), 64, 0);
    }
}

QString ProcessTag::expandNameTags(const QString& pattern, bool ownerDone) const
{
    QString text = IProcessState::expandNameTags(pattern, ownerDone);
    text.replace(QStringLiteral("{DateStarted}"), m_startTime.toString(QStringLiteral("dd/MM/yyyy")));
    text.replace(QStringLiteral("{TimeStarted}"), m_startTime.toString(QStringLiteral("hh:mm:ss")));
    text.replace(QStringLiteral("{TimeElapsed}"), formatDuration(quint32(elapsedSeconds())));
    if (m_owner) {
        if (m_owner->mask & ProcessingMask::NumberRecords) {
            quint16 counter = quint16(m_owner->records().indexOf(const_cast<ProcessTag*>(this)) + 1);
            text = expandSequenceTags(text, counter);
        }
        if (!ownerDone)
            text = m_owner->expandNameTags(text, false);
    }
    const struct {
        const char* tag;
        int id;
    } tags[] = {{"{SerialNumber}", 41}, {"{PlatformID}", 51}, {"{ProductID}", 52},
                {"{Type}", 28},         {"{Size}", 17},       {"{Sectors}", 68}};
    for (const auto& t : tags)
        text.replace(QLatin1String(t.tag), entryTextById(t.id));
    text.replace(QStringLiteral("{ProcessType}"), Core::OperationTexts::operationAction(m_processKind));
    return text;
}
