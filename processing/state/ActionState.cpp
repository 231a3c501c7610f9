#include "state/ActionState.h"

#include "FileIcon.h"
#include "GenericError.h"
#include "ProcessingResources.h"
#include "TextFunctions.h"
#include "Themes.h"

#include <QHash>
#include <QPainter>

ActionState::ActionState(const QString& title, ActionState* owner) : m_owner(owner), m_title(title) {}

QIcon ActionState::icon() const
{
    const QIcon own = actionIcon();
    return own.isNull() ? resultIcon(result()) : overlayIcon(own, result());
}

QString ActionState::resultText() const
{
    if (!m_message.isEmpty())
        return m_message;
    return QStringLiteral("%1 %2").arg(title(), resultPhrase(result()));
}

void ActionState::setEntry(const QString& key, const QString& title, const QString& text)
{
    m_entries.setEntry(key, title, text);
}

void ActionState::setTitledEntry(const QString& key, const QString& text)
{
    setEntry(key, entryTitle(key), text);
}

void ActionState::copyEntry(const QString& key, const CachedEntries& other)
{
    if (other.hasText(key)) {
        const NamedEntry entry = other.value(key);
        setEntry(key, entry.title, entry.text);
    }
}

QString ActionState::setEntryText(const QString& key, const QString& text)
{
    m_entries.textRef(key) = text;
    return text;
}

void ActionState::setError(const GenericError& error)
{
    const quint8 code = errorResult(error.type());
    if (code != result() || error.text() != m_message)
        complete(code, error.text());
    const bool quiet = error.type() == 4 || error.type() == 5;
    error.reportUnder(nullptr, quiet, true);
}

void ActionState::assignResult(const ActionState* other)
{
    if (other && other != this)
        complete(other->result(), other->resultText());
}

void ActionState::complete(quint8 code, const QString& message)
{
    setResult(code);
    const QString text = stripHtmlTags(message);
    setMessage(text);
    setEntryText(QStringLiteral("status"), statusText(result()));
    // An ignored owner silences the lines of its parts.
    if (m_owner && m_owner->testResult(0x80))
        return;
    const quint32 severity = resultSeverity(result());
    const QString line = QStringLiteral("%1 - %2").arg(title(), resultPhrase(result()));
    if (!(code & 0x80))
        setLogText(line, severity);
    if (!text.isEmpty() && text != line && code < 0x20)
        log(text, severity);
}

void ActionState::reset()
{
    setResult(0);
    m_message.clear();
    m_entries.clear();
    m_logEntry = nullptr;
}

LogEntry* ActionState::logEntry()
{
    ApplicationLog* log = ApplicationLog::instance();
    if (!log)
        return nullptr;
    if (log->contains(m_logEntry))
        return m_logEntry;
    m_logEntry = m_owner ? log->addChild(m_owner->logEntry(), title(), 0, 0) : nullptr;
    if (!m_logEntry)
        m_logEntry = log->add(title(), 0, 0x210);
    return m_logEntry;
}

void ActionState::setLogText(const QString& text, quint32 type)
{
    ApplicationLog* log = ApplicationLog::instance();
    if (!log || log->updateEntry(m_logEntry, text, type))
        return;
    m_logEntry = m_owner ? log->addChild(m_owner->logEntry(), text, type, 0) : nullptr;
    if (!m_logEntry)
        m_logEntry = log->add(text, type, 0x210);
}

void ActionState::logDetails(LogEntry* parent)
{
    ApplicationLog* log = ApplicationLog::instance();
    if (!log)
        return;
    const quint32 type = resultSeverity(result());
    if (parent)
        log->addChild(parent, resultText(), type, 0);
    else if (log->contains(m_logEntry))
        setLogText(resultText(), type);
    else
        log->add(resultText(), type, 0x210);
}

QString ActionState::statusText(quint8 result)
{
    if (result == 0x01) return QObject::tr("Success");
    if (result == 0) return QObject::tr("In Progress");
    if (result & 0x80) return QObject::tr("Ignored");
    if (result & 0x10) return QObject::tr("Failed");
    if (result & 0x04) return QObject::tr("Errors");
    if (result & 0x02) return QObject::tr("Warnings");
    if (result & 0x08) return QObject::tr("Terminated");
    if (result & 0x40) return QObject::tr("Canceled");
    return QObject::tr("Skipped");
}

namespace {

QColor themedResultColor(const char* name, const char* fallback)
{
    const QColor themed = ThemePalette::current().color(QStringLiteral("result/") + QLatin1String(name));
    return themed.isValid() ? themed : QColor(QLatin1String(fallback));
}

// The sign of a result; "ok" names success in overlays, "check" in icons.
QString signName(quint8 result, const char* success)
{
    if (result == 0x01) return QLatin1String(success);
    if (result & 0xA0) return QStringLiteral("yield");
    if (result & 0x14) return QStringLiteral("error");
    if (result & 0x02) return QStringLiteral("warning");
    if (result & 0x48) return QStringLiteral("stop");
    return QString();
}

}

QColor ActionState::resultColor(quint8 result)
{
    if (result == 0x01) return themedResultColor("success", "#008800");
    if (result & 0x80) return themedResultColor("ignored", "#808080");
    if (result == 0) return themedResultColor("neutral", "#000000");
    if (result & 0x1C) return themedResultColor("error", "#990000");
    if (result & 0x62) return themedResultColor("warning", "#E68C00");
    return themedResultColor("neutral", "#000000");
}

QIcon ActionState::resultIcon(quint8 result)
{
    const QString name = signName(result, "check");
    if (name.isEmpty())
        return QIcon();
    registerIconResources();
    QIcon icon = fileIcon(QStringLiteral(":/sign/") + name);
    addIconFile(icon, QStringLiteral(":/sign/32/") + name, QSize(32, 32));
    return icon;
}

QImage ActionState::overlayImage(quint8 result, const QSize& size)
{
    const QString name = signName(result, "ok");
    if (name.isEmpty())
        return QImage();
    registerProcessingResources();
    const QString folder = size.width() == 16 ? QString() : QStringLiteral("%1/").arg(size.width());
    return fileImage(QStringLiteral(":/overlay/%1%2").arg(folder, name));
}

QIcon ActionState::overlayIcon(const QIcon& base, quint8 result)
{
    QIcon icon;
    for (const QSize& size : base.availableSizes()) {
        QPixmap pixmap = base.pixmap(size);
        const QImage overlay = overlayImage(result, size);
        if (!overlay.isNull()) {
            QPainter painter(&pixmap);
            painter.drawImage(0, 0, overlay);
        }
        icon.addPixmap(pixmap);
    }
    return icon;
}

QString ActionState::entryTitle(const QString& key)
{
    static const QHash<QString, QString> titles = {
        {QStringLiteral("title"), tr("Title")},
        {QStringLiteral("status"), tr("Status")},
        {QStringLiteral("erase"), tr("Erased (Wiped)")},
        {QStringLiteral("clone"), tr("Cloned")},
        {QStringLiteral("exam"), tr("Examined")},
        {QStringLiteral("errors"), tr("Errors")},
        {QStringLiteral("started"), tr("Started at")},
        {QStringLiteral("elapsed"), tr("Duration")},
        {QStringLiteral("name"), tr("Name")},
        {QStringLiteral("label"), tr("Label")},
        {QStringLiteral("result"), tr("Result")},
        {QStringLiteral("file_path"), tr("File")},
        {QStringLiteral("grade"), tr("Disk Grade")},
        {QStringLiteral("method"), tr("Method")},
        {QStringLiteral("checked"), tr("Checked Sectors")},
        {QStringLiteral("notreadable"), tr("Failed Sectors")},
        {QStringLiteral("operator"), tr("Operator")},
        {QStringLiteral("passes"), tr("Erase Passes")},
        {QStringLiteral("range"), tr("Range")},
        {QStringLiteral("verification"), tr("Verification")},
        {QStringLiteral("descr"), QString()},
    };
    const auto it = titles.constFind(key);
    return it == titles.constEnd() ? key : *it;
}
