/*
 * Keeps the run's events as a tree that item views read directly and copies flagged entries to a
 * text file. Any thread may add or update: the change is made at once on the log's own thread and
 * otherwise queued to it, the entry waiting in m_pending until it moves to m_live. Both maps pair
 * an entry's address with its serial, so a pointer is tested without being read and a reused
 * address is noticed. The mutex is taken again by calls that already hold it, so it must be
 * recursive. Bit 0x1 of the log's word enables the file; 0x2 and 0x4 refuse entries.
 */
#include "ApplicationLog.h"

#include "Kernel/KernelPlatform.h"

#include "Application.h"
#include "ApplicationIdentity.h"
#include "Paths.h"
#include "TextFunctions.h"
#include "CommandLine.h"
#include "TagPatternExpander.h"
#include "Themes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSortFilterProxyModel>
#include <QTextStream>
#include <QThread>

#include <atomic>
#include <memory>

namespace {
// Type bits that exclude one another: LogEntry::setFlag clears them all before it sets a new one.
constexpr quint32 kGroup = 0x1 | 0x2 | 0x4 | 0x10;
// Starts at 1 because the lookups in m_live and m_pending return 0 for an unknown entry.
std::atomic<quint64> g_nextSerial{1};
// Null means the system clock. Atomic, since entries take their time on whichever thread creates
// them.
std::atomic<QDateTime (*)()> g_clock{nullptr};
}

// ---------------------------------------------------------------------------
// LogEntry

LogEntry::LogEntry(const QString& text, quint32 type, quint32 flags)
    : Attributes(type), m_time(ApplicationLog::now().time()), m_text(stripHtmlTags(text)), m_flags(flags),
      m_serial(g_nextSerial++)
{
}

// Deletes the whole subtree but does not take the entry out of its parent's list, so deleting a
// single child elsewhere would leave a dangling pointer there.
LogEntry::~LogEntry()
{
    while (!m_children.isEmpty())
        delete m_children.takeLast();
}

// Works only for an entry the log knows, live or pending; the child also inherits this entry's
// flags. Null means that the child was refused and already freed.
LogEntry* LogEntry::add(const QString& text, quint32 type, quint32 flags)
{
    ApplicationLog* log = ApplicationLog::instance();
    return log ? log->addChild(this, text, type, flags) : nullptr;
}

void LogEntry::update(const QString& text, quint32 type)
{
    ApplicationLog* log = ApplicationLog::instance();
    // False means that the log does not hold this entry, so no view or other thread reaches it
    // through the log and it can be changed directly.
    if (log && log->updateEntry(this, text, type))
        return;
    // An entry outside the log belongs to its caller alone.
    applyUpdate(text, type);
}

// The time moves to that of the update. Type bits are added to those already set, except that a
// bit of kGroup replaces the earlier one.
void LogEntry::applyUpdate(const QString& text, quint32 type)
{
    m_time = ApplicationLog::now().time();
    m_text = text;
    setFlag(type, true);
}

void LogEntry::setFlag(Word mask, bool on)
{
    // An entry of type 0x804 that is given 0x10 first loses 0x4 and ends as 0x810. Given 0x100
    // instead, which is outside the group, it keeps 0x4 and becomes 0x904.
    if (on && (mask & kGroup) && (m_word & kGroup))
        m_word &= ~kGroup;
    Attributes::setFlag(mask, on);
}

LogEntry* LogEntry::childAt(int index) const
{
    return index >= 0 && index < m_children.size() ? m_children.at(index) : nullptr;
}

int LogEntry::childCount() const
{
    return m_children.size();
}

int LogEntry::indexOfChild(const LogEntry* child) const
{
    // The list holds non-const pointers, hence the cast; the search is linear and gives -1 for a
    // stranger.
    return m_children.indexOf(const_cast<LogEntry*>(child));
}

QString LogEntry::tag() const
{
    // The low 16 bits of the address as four hex digits: an entry at 0x7F3A12C0 gets 12C0. Entries
    // a multiple of 65536 bytes apart share a tag, so it is a label for the reader and not a key.
    return QStringLiteral("%1").arg(quintptr(this) & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper();
}

QString LogEntry::typeCodes(quint32 type)
{
    QString codes;
    if (type & 0x8) codes += QLatin1String("QRY ");
    if (type & 0x800) codes += QLatin1String("NET ");
    if (type & 0x100) codes += QLatin1String("AUTH H ");
    if (type & 0x40) codes += QLatin1Char(' ');
    // One outcome at most is shown, success before error before warning. Type 0x804 gives "NET
    // ERR" once the last space is cut.
    if (type & 0x10) codes += QLatin1String("OK ");
    else if (type & 0x4) codes += QLatin1String("ERR ");
    else if (type & 0x2) codes += QLatin1String("WRN ");
    if (codes.endsWith(QLatin1Char(' ')))
        codes.chop(1);
    return codes;
}

QString LogEntry::typeNames(quint32 type)
{
    QStringList names;
    if (type & 0x8) names << QObject::tr("Query");
    if (type & 0x800) names << QObject::tr("Network");
    if (type & 0x100) names << QObject::tr("Authentication") << QObject::tr("Hidden");
    // The empty name still takes a separator in the join, so 0x44 gives " Error" with a leading
    // space.
    if (type & 0x40) names << QString();
    if (type & 0x10) names << QObject::tr("Successful");
    else if (type & 0x4) names << QObject::tr("Error");
    else if (type & 0x2) names << QObject::tr("Warning");
    return names.join(QLatin1Char(' '));
}

QString LogEntry::formatLine(bool publishing) const
{
    QString line;
    // Fourteen blanks equal the eight columns of the time plus the six of the codes, so a
    // continuation line starts under its parent's text. Longer codes are not cut: " NET ERR" takes
    // eight columns and pushes the text to the right. A top-level entry gets its time even with
    // 0x40 set.
    if (m_parent && (value() & 0x40))
        line = QString(14, QLatin1Char(' '));
    else
        line = ApplicationLog::timeText(m_time).leftJustified(8) +
               (QLatin1Char(' ') + typeCodes(value())).leftJustified(6);
    // Published text indents every child by the same four blanks, whatever its depth, and carries
    // no tags.
    if (publishing) {
        if (m_parent)
            line += QString(4, QLatin1Char(' '));
        return line + m_text;
    }
    // Four blanks for each ancestor. A grandchild of a top entry is indented by eight.
    for (const LogEntry* a = m_parent; a; a = a->m_parent)
        line += QString(4, QLatin1Char(' '));
    // The nearest tagged ancestor, unless a continuation line is met first.
    for (const LogEntry* e = this; e && !(e->value() & 0x40); ) {
        e = e->m_parent;
        if (e && (e->value() & 0x2000)) {
            line += e->tag() + QLatin1String("> ");
            break;
        }
    }
    // Shows the entry's own tag, which later lines repeat as "12C0> ". Children reach the file
    // when they arrive, possibly far below their parent, and the tag ties them together.
    if (value() & 0x2000)
        line += QLatin1Char('[') + tag() + QLatin1String("] ");
    return line + m_text;
}

QString LogEntry::lineText() const
{
    return formatLine(false);
}

void LogEntry::flush(QTextStream& stream, bool withChildren) const
{
    stream << formatLine(false) << '\n';
    if (withChildren) {
        // Depth first, so each child's own children follow it directly.
        for (const LogEntry* child : m_children)
            child->flush(stream, true);
    }
}

void LogEntry::publishText(QTextStream& stream) const
{
    stream << formatLine(true) << '\n';
    for (const LogEntry* child : m_children)
        child->publishText(stream);
}

// ---------------------------------------------------------------------------
// ApplicationLog: the instance and the clock

namespace {
std::atomic<bool> g_logGone{false};
}

// The destructor body runs before the member is destroyed, so g_logGone is already true while the
// log is being deleted, and instance() gives null to whatever logs during that time or later.
struct LogHolder {
    std::unique_ptr<ApplicationLog> log{new ApplicationLog};
    ~LogHolder() { g_logGone = true; }
};

ApplicationLog* ApplicationLog::instance()
{
    // Tested before the static is touched, since the holder may already be destroyed at program
    // exit. Callers must therefore expect null.
    if (g_logGone)
        return nullptr;
    // Made on first use; the language guarantees a single construction even when several threads
    // arrive together.
    static LogHolder holder;
    return holder.log.get();
}

LogEntry* ApplicationLog::log(const QString& text, quint32 type, quint32 flags, LogEntry* parent)
{
    ApplicationLog* log = instance();
    return log ? log->add(text, type, flags, parent) : nullptr;
}

// Starts with file output on, although nothing is written until a file name is set. Without an
// application object the log stays on the thread that created it.
ApplicationLog::ApplicationLog() : Attributes(0x1)
{
    // Whoever logs first, the model belongs to the GUI thread.
    if (QCoreApplication* app = QCoreApplication::instance())
        moveToThread(app->thread());
}

// Removing the posted calls destroys their PendingDelivery objects, which lock the mutex and edit
// m_pending; both must still exist at that point.
ApplicationLog::~ApplicationLog()
{
    // Undelivered entries go with their queued calls, while the log is whole.
    QCoreApplication::removePostedEvents(this);
    qDeleteAll(m_entries);
}

void ApplicationLog::setClock(QDateTime (*clock)())
{
    g_clock = clock;
}

QDateTime ApplicationLog::now()
{
    // Read once, so that the pointer tested is the pointer called even if setClock runs in
    // between.
    auto clock = g_clock.load();
    return clock ? clock() : QDateTime::currentDateTime();
}

QString ApplicationLog::timeText(const QTime& time)
{
    // A time of day has no zone; the locale's long format would add the current one.
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    // A format such as "HH:mm:ss t" becomes "HH:mm:ss" after the trim below.
    format.remove(QLatin1Char('t'));
    return QLocale().toString(time, format.trimmed());
}

bool ApplicationLog::onOwnThread() const
{
    return QThread::currentThread() == thread();
}

// ---------------------------------------------------------------------------
// Inserting

LogEntry* ApplicationLog::add(const QString& text, quint32 type, quint32 flags, LogEntry* parent)
{
    LogEntry* entry = new LogEntry(text, type, flags);
    // On refusal submit has already deleted the entry, so the pointer must not be handed out.
    return submit(entry, parent) ? entry : nullptr;
}

LogEntry* ApplicationLog::addChild(LogEntry* parent, const QString& text, quint32 type, quint32 flags)
{
    // Held across the test and the insertion, so that no other thread can clear the parent before
    // its flags are read.
    QMutexLocker lock(&m_mutex);
    if (!contains(parent))
        return nullptr;
    // Inherited flags include 0x200, so children of an entry that goes to the file go there too.
    return add(text, type, flags | parent->m_flags, parent);
}

bool ApplicationLog::insert(LogEntry* entry, LogEntry* parent)
{
    // Takes ownership whatever the outcome: after false the entry no longer exists.
    return submit(entry, parent);
}

bool ApplicationLog::contains(const LogEntry* entry) const
{
    // Looks up the address alone and never reads through it, so a pointer to a deleted entry may
    // be passed.
    QMutexLocker lock(&m_mutex);
    return entry && (m_live.contains(entry) || m_pending.contains(entry));
}

bool ApplicationLog::submit(LogEntry* entry, LogEntry* parent)
{
    if (!entry)
        return false;
    QMutexLocker lock(&m_mutex);
    quint64 parentSerial = 0;
    bool refused = testAny(0x2 | 0x4) || (entry->m_flags & 0x8000);
    if (!refused && parent) {
        // A pending parent counts as well, so another thread can add a child right after its
        // parent; their queued calls run in the order they were posted. A parent in neither map
        // gives 0 and the child is refused.
        parentSerial = m_live.value(parent, m_pending.value(parent, 0));
        refused = parentSerial == 0;
    }
    if (refused) {
        delete entry;
        return false;
    }
    if (onOwnThread()) {
        if (insertNow(entry, parent, parentSerial))
            return true;
        delete entry;
        return false;
    }
    // Registered before the call is queued, so that the caller can already update the entry or add
    // to it.
    m_pending.insert(entry, entry->m_serial);
    // The queued call owns the entry until it runs: a call that is dropped
    // undelivered (its thread's queue ended, the log went away) frees it.
    auto delivery = std::make_shared<PendingDelivery>(this, entry);
    // Copies of the lambda share one delivery, so the entry is finished or freed once. The parent
    // travels with its serial because it may be gone when the call runs.
    QMetaObject::invokeMethod(
        this, [delivery, parent, parentSerial] { delivery->finish(parent, parentSerial); }, Qt::QueuedConnection);
    return true;
}

ApplicationLog::PendingDelivery::~PendingDelivery()
{
    // Still set only when finish never ran.
    if (entry)
        log->dropPending(entry);
}

void ApplicationLog::PendingDelivery::finish(LogEntry* parent, quint64 parentSerial)
{
    LogEntry* taken = entry;
    // Ownership is given up first, since finishPending either inserts the entry or deletes it;
    // otherwise the destructor would delete it again.
    entry = nullptr;
    log->finishPending(taken, parent, parentSerial);
}

void ApplicationLog::dropPending(LogEntry* entry)
{
    QMutexLocker lock(&m_mutex);
    m_pending.remove(entry);
    delete entry;
}

void ApplicationLog::finishPending(LogEntry* entry, LogEntry* parent, quint64 parentSerial)
{
    // One lock covers the move between the maps, so other threads never find the entry in neither.
    QMutexLocker lock(&m_mutex);
    m_pending.remove(entry);
    if (!insertNow(entry, parent, parentSerial))
        delete entry;
}

bool ApplicationLog::insertNow(LogEntry* entry, LogEntry* parent, quint64 parentSerial)
{
    // Asked again because the log's word may have changed while the entry was queued.
    if (testAny(0x2 | 0x4) || (entry->m_flags & 0x8000))
        return false;
    if (parent) {
        // Only a parent that is still in the model, and still the same entry.
        const auto it = m_live.constFind(parent);
        // The serial tells the parent from a newer entry that was allocated at the same address.
        if (it == m_live.constEnd() || it.value() != parentSerial)
            return false;
        const int row = parent->m_children.size();
        // Qt requires the list to change only between the begin and end calls, with the row
        // numbers announced beforehand. Children are appended, so they read oldest first.
        beginInsertRows(indexOf(parent), row, row);
        parent->m_children.append(entry);
        entry->m_parent = parent;
        endInsertRows();
    } else {
        // Top entries go in at row 0, newest first. The ordinal counts arrivals and lets indexOf
        // work out the row later.
        beginInsertRows(QModelIndex(), 0, 0);
        m_entries.prepend(entry);
        entry->m_parent = nullptr;
        entry->m_topOrdinal = m_topCount++;
        endInsertRows();
    }
    // The entry may bring children of its own, and each must be known to the log.
    registerTree(entry);
    if (testAny(0x1) && (entry->m_flags & 0x200)) {
        // The file is opened by the first entry that needs it. Without a name the entry stays in
        // memory until setLogFile writes it.
        if (!m_file.isOpen() && !m_file.fileName().isEmpty())
            openFile();
        if (m_file.isOpen())
            writeEntry(entry);
    }
    return true;
}

void ApplicationLog::registerTree(LogEntry* entry)
{
    m_live.insert(entry, entry->m_serial);
    for (LogEntry* child : entry->m_children)
        registerTree(child);
}

void ApplicationLog::unregisterTree(LogEntry* entry)
{
    m_live.remove(entry);
    for (LogEntry* child : entry->m_children)
        unregisterTree(child);
}

bool ApplicationLog::updateEntry(LogEntry* entry, const QString& text, quint32 type)
{
    QMutexLocker lock(&m_mutex);
    const quint64 serial = entry ? m_live.value(entry, m_pending.value(entry, 0)) : 0;
    if (serial == 0)
        return false;
    // Anything else is queued, including an update on the own thread to an entry that is still
    // pending. True then means accepted, not yet done.
    if (onOwnThread() && m_live.contains(entry))
        return updateNow(entry, serial, text, type);
    // Queued behind the entry's own insertion.
    QMetaObject::invokeMethod(
        this, [this, entry, serial, text, type] { updateNow(entry, serial, text, type); }, Qt::QueuedConnection);
    return true;
}

bool ApplicationLog::updateNow(LogEntry* entry, quint64 serial, const QString& text, quint32 type)
{
    QMutexLocker lock(&m_mutex);
    // The entry may have been cleared while the call was queued, and its address may since belong
    // to another one.
    const auto it = m_live.constFind(entry);
    if (it == m_live.constEnd() || it.value() != serial)
        return false;
    entry->applyUpdate(text, type);
    const QModelIndex index = indexOf(entry);
    emit dataChanged(index, index);
    // A line already in the file cannot be changed, so every update also leaves a child marked
    // 0x1000 with the new text. It takes the entry's flags and so reaches the file under the same
    // condition.
    LogEntry* record = new LogEntry(text, type | 0x1000, entry->m_flags);
    if (!insertNow(record, entry, serial))
        delete record;
    return true;
}

void ApplicationLog::clear()
{
    if (!onOwnThread()) {
        QMetaObject::invokeMethod(this, [this] { clear(); }, Qt::QueuedConnection);
        return;
    }
    QMutexLocker lock(&m_mutex);
    // With no rows the range below would be 0 to -1, which the model protocol does not allow.
    if (m_entries.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, m_entries.size() - 1);
    // Lists and map are emptied before the entries are deleted, so no lookup can return a dying
    // one. m_pending stays: queued top entries still arrive, while queued children of a cleared
    // parent are refused.
    const QList<LogEntry*> entries = m_entries;
    m_entries.clear();
    m_topCount = 0;
    m_live.clear();
    qDeleteAll(entries);
    endRemoveRows();
}

int ApplicationLog::topLevelCount() const
{
    return m_entries.size();
}

LogEntry* ApplicationLog::topLevelAt(int row) const
{
    return row >= 0 && row < m_entries.size() ? m_entries.at(row) : nullptr;
}

// ---------------------------------------------------------------------------
// The file

void ApplicationLog::openFile()
{
    if (m_file.isOpen() || m_file.fileName().isEmpty())
        return;
    // A named pipe there would hold the program until something read it.
    if (!Platform::IsPlainFile(m_file.fileName()))
        return;
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Text;
    // An existing file is emptied only when bit 0x20 is set; otherwise the new run is added at its
    // end.
    if (m_file.exists())
        mode |= testAny(0x20) ? QIODevice::Truncate : QIODevice::Append;
    if (!m_file.open(mode))
        return;
    QTextStream stream(&m_file);
    // The title is 26 characters long, so 74 dashes fill it up to 100.
    stream << '\n'
           << QStringLiteral("  Application Log Started ").rightJustified(100, QLatin1Char('-'))
           << QLocale().toString(now(), QLocale::LongFormat) << '\n';
    // A successful open ends the refusal that setLogFile began.
    setFlag(0x4, false);
}

void ApplicationLog::writeEntry(const LogEntry* entry)
{
    // Repeated here because setLogFile passes in every top entry without testing its flags.
    if (!testAny(0x1) || !(entry->m_flags & 0x200))
        return;
    QTextStream stream(&m_file);
    const QDate today = now().date();
    // Lines carry only a time of day, so a dated rule is written when the day changes. The first
    // line of a run needs none, as the opening banner has the date.
    if (m_lastLineDate.isValid() && today > m_lastLineDate) {
        stream << '\n'
               << QString(QLatin1Char(' ')).rightJustified(100, QLatin1Char('-'))
               << QLocale().toString(today, QLocale::LongFormat) << '\n';
    }
    m_lastLineDate = today;
    stream.setFieldAlignment(QTextStream::AlignLeft);
    entry->flush(stream, true);
}

QString ApplicationLog::logFileName() const
{
    QMutexLocker lock(&m_mutex);
    return m_file.fileName();
}

bool ApplicationLog::isFileOpen() const
{
    QMutexLocker lock(&m_mutex);
    return m_file.isOpen();
}

void ApplicationLog::setLogFile(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    // The same file is left alone, so reloading unchanged settings neither closes nor truncates
    // it.
    if (path.isEmpty() || normalizePath(path) == normalizePath(m_file.fileName()))
        return;
    if (m_file.isOpen()) {
        QTextStream stream(&m_file);
        stream << QStringLiteral("  Application Log Closed").rightJustified(100, QLatin1Char('-'));
        stream.flush();
        m_file.close();
        save();
        // Until the new file has been tried, entries are refused. The bit belongs to the run:
        // loadXml and saveXml both mask it out.
        setFlag(0x4, true);
    }
    makeParentPath(path);
    m_file.setFileName(path);
    openFile();
    if (m_file.isOpen() && testAny(0x1)) {
        // Backwards, because the newest entry is first in the list and the file runs from old to
        // new. This also brings in entries logged before any file was named.
        for (int i = m_entries.size() - 1; i >= 0; --i)
            writeEntry(m_entries.at(i));
    }
    // Never keep refusing entries because the new file would not open.
    setFlag(0x4, false);
    // Has to follow the line above, or the message itself would be refused. Its 0x200 sends it to
    // the file and its 0x40 selects the "advanced" color.
    add(tr("Log file has been set to '%1'").arg(path), 0, 0x240);
    save();
}

// ---------------------------------------------------------------------------
// Settings

QString ApplicationLog::expandLogName(const QString& text, const SettingsXmlElement& element)
{
    quint16 seed = element.readUInt16({QStringLiteral("seed"), 1});
    // Starts over at 1, so that the 16-bit counter does not wrap to 0.
    if (seed == 65535)
        seed = 1;
    quint16 counter = seed;
    TagPatternExpander fallback;
    const TagPatternExpander* expander = &fallback;
    if (Framework::Application* app = Framework::Application::instance())
        expander = &app->tagExpander();
    const QString name = expander->expand(text, counter, now(), true);
    // Written back only when the expansion moved the counter: if 7 became 8, the next expansion
    // starts from 8.
    if (counter != seed) {
        element.writeAttribute(QStringLiteral("seed"), counter);
        element.save();
    }
    return name;
}

void ApplicationLog::loadXml(SettingsXmlElement root)
{
    const SettingsXmlElement element = root.child(QStringLiteral("log"));
    quint16 word = quint16(element.readUInt16({QStringLiteral("attr"), 1}) & ~0x4);
    if (const Framework::CLI::Arguments* args = Framework::CLI::Arguments::instance()) {
        // The option overrides the saved bit for this run, and without it the saved bit is the
        // default. A saved word of 0x1 with the option on becomes 0x21.
        const bool clearFile = args->boolOption(QStringLiteral("clearlog"), word & 0x20);
        word = clearFile ? quint16(word | 0x20) : quint16(word & ~0x20);
    }
    set(word);
    const QString name =
        expandLogName(element.readChildText({QStringLiteral("file"), ApplicationIdentity::logFileName}), element);
    // The program's data folder: beside the program only for a portable install.
    const QString folder = element.readPath({QStringLiteral("path"), QStringLiteral("%APPDATA%")});
    QString path = normalizePath(QDir(QDir::fromNativeSeparators(folder)).absoluteFilePath(name));
    const Framework::CLI::Arguments* args = Framework::CLI::Arguments::instance();
    if (args && args->hasOption(QStringLiteral("logpath"))) {
        const QString given = args->stringOption(QStringLiteral("logpath"));
        const QChar separator = QDir::separator();
        QStringList parts = given.split(separator, Qt::SkipEmptyParts);
        // The first part is taken literally and each later one may hold tags. An empty option
        // leaves no parts and an empty path, which setLogFile ignores, so the current file stays.
        for (int i = 1; i < parts.size(); ++i)
            parts[i] = expandLogName(parts[i], element);
        path = parts.join(separator);
        // An absolute path keeps its root.
        if (given.startsWith(separator))
            path.prepend(separator);
    }
    setLogFile(path);
}

void ApplicationLog::saveXml(SettingsXmlElement root, bool saveDocument)
{
    const SettingsXmlElement element = root.child(QStringLiteral("log"));
    const Framework::CLI::Arguments* args = Framework::CLI::Arguments::instance();
    // Values that came from the command line hold for this run only, so they must not replace the
    // saved ones.
    if (!args || !args->hasOption(QStringLiteral("clearlog")))
        element.writeAttribute(QStringLiteral("attr"), quint16(value() & ~0x4));
    if (!args || !args->hasOption(QStringLiteral("logpath"))) {
        const QFileInfo info(m_file.fileName());
        element.writeAttribute(QStringLiteral("file"), info.fileName());
        element.child(QStringLiteral("path")).setText(normalizePath(info.absolutePath()));
    }
    if (saveDocument)
        element.save();
}

void ApplicationLog::resetDefaults()
{
    set(0x1);
    setLogFile(normalizePath(expandPathMacros(QStringLiteral("%APPDATA%")) + ApplicationIdentity::logFileName));
}

void ApplicationLog::onSettingsChanged()
{
    load();
    // No entry changes, but times and colors are worked out in data(), so views have to ask for
    // all of them again.
    beginResetModel();
    endResetModel();
}

// ---------------------------------------------------------------------------
// Model

QModelIndex ApplicationLog::indexOf(const LogEntry* entry) const
{
    // Null stands for the invisible root; parent() relies on this for top entries.
    if (!entry)
        return QModelIndex();
    if (!entry->m_parent) {
        // Top rows are only ever prepended, or all cleared: the row follows
        // from the order of arrival, without a search through the whole log.
        const qint64 row = m_topCount - 1 - entry->m_topOrdinal;
        // Of five top entries with ordinals 0 to 4, the newest gives 5 - 1 - 4 = row 0 and the
        // oldest row 4. The comparison confirms the result before it is used.
        if (entry->m_topOrdinal >= 0 && row >= 0 && row < m_entries.size() && m_entries.at(int(row)) == entry)
            return createIndex(int(row), 0, const_cast<LogEntry*>(entry));
    }
    const int row = entry->m_parent ? entry->m_parent->indexOfChild(entry)
                                    : m_entries.indexOf(const_cast<LogEntry*>(entry));
    return row < 0 ? QModelIndex() : createIndex(row, 0, const_cast<LogEntry*>(entry));
}

QModelIndex ApplicationLog::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return QModelIndex();
    // Each index carries its LogEntry pointer, from which parent, rowCount and data start. An
    // index kept after clear() would therefore point to a deleted entry.
    if (!parent.isValid())
        return row < m_entries.size() ? createIndex(row, 0, m_entries.at(row)) : QModelIndex();
    const auto* entry = static_cast<const LogEntry*>(parent.internalPointer());
    LogEntry* child = entry->childAt(row);
    return child ? createIndex(row, 0, child) : QModelIndex();
}

QModelIndex ApplicationLog::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return QModelIndex();
    const auto* entry = static_cast<const LogEntry*>(child.internalPointer());
    return indexOf(entry->m_parent);
}

int ApplicationLog::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return m_entries.size();
    // By Qt's convention only column 0 has children.
    if (parent.column() != 0)
        return 0;
    return static_cast<const LogEntry*>(parent.internalPointer())->childCount();
}

int ApplicationLog::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant ApplicationLog::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const auto* entry = static_cast<const LogEntry*>(index.internalPointer());
    const quint32 type = entry->value();
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() != 0)
            return QVariant();
        // A continuation line shows no time. At the top level eight blanks take its place, and a
        // child relies on the view's indentation.
        if (type & 0x40)
            return entry->m_parent ? entry->m_text : QString(8, QLatin1Char(' ')) + entry->m_text;
        return timeText(entry->m_time).leftJustified(8) + QLatin1Char(' ') + entry->m_text;
    case Qt::ToolTipRole:
        return index.column() == 0 ? QVariant(LogEntry::typeNames(type)) : QVariant();
    case Qt::ForegroundRole: {
        // The first match wins, outcome before origin. The type word and m_flags number their bits
        // separately: 0x40 is a continuation line in the first and "advanced" in the second.
        QString name;
        if (type & 0x4) name = QStringLiteral("critical");
        else if (type & 0x2) name = QStringLiteral("warning");
        else if (type & 0x10) name = QStringLiteral("success");
        else if (entry->m_flags & 0x20) name = QStringLiteral("system");
        else if (entry->m_flags & 0x40) name = QStringLiteral("advanced");
        else if (entry->m_flags & 0x8000) name = QStringLiteral("debug");
        else if (entry->m_flags & 0x400) name = QStringLiteral("station");
        else if (entry->m_parent) name = QStringLiteral("child");
        // An invalid value leaves the view its default text color.
        if (name.isEmpty())
            return QVariant();
        return ThemePalette::current().logColor(name);
    }
    default:
        return QVariant();
    }
}

QVariant ApplicationLog::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    if (section == 0)
        return tr("Event");
    if (section == 1)
        return tr("Message");
    return QVariant();
}

void ApplicationLog::refreshLayout(QAbstractItemModel* model)
{
    if (model) {
        // No row moves; the pair of signals only makes attached views lay out and paint again.
        emit model->layoutAboutToBeChanged();
        emit model->layoutChanged();
    }
}

void ApplicationLog::resetModel(QAbstractItemModel* model)
{
    if (model == instance()) {
        instance()->beginResetModel();
        instance()->endResetModel();
    } else if (auto* proxy = qobject_cast<QSortFilterProxyModel*>(model)) {
        // A proxy sorts and filters afresh; a model of any other kind is left alone.
        proxy->invalidate();
    }
}

void ApplicationLog::publishText(QTextStream& stream) const
{
    // Newest entry first, the reverse of the file, and without regard to the 0x200 flag.
    for (const LogEntry* entry : m_entries)
        entry->publishText(stream);
}

// ---------------------------------------------------------------------------
// ILoggable

LogEntry* ILoggable::logEntry()
{
    ApplicationLog* log = ApplicationLog::instance();
    // The remembered entry may have been cleared, in which case a new one takes its place. Flag
    // 0x200 in 0x210 sends it and its later children to the file.
    if (log && !log->contains(m_logEntry))
        m_logEntry = log->add(QObject::tr("Log entry"), 0, 0x210);
    return m_logEntry;
}

LogEntry* ILoggable::log(const QString& text, quint32 type)
{
    ApplicationLog* log = ApplicationLog::instance();
    // addChild tests the entry again under the lock, as it may be cleared after logEntry()
    // returned it.
    return log ? log->addChild(logEntry(), text, type, 0) : nullptr;
}

void ILoggable::setLogText(const QString& text, quint32 type)
{
    ApplicationLog* log = ApplicationLog::instance();
    if (!log)
        return;
    // Rewrites the object's own entry; when there is none yet, or it was cleared, the text starts
    // a new one.
    if (!log->updateEntry(m_logEntry, text, type))
        m_logEntry = log->add(text, type, 0x210);
}
