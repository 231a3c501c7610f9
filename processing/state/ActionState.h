#pragma once

// The state of every long action (task options, one task record per disk, the
// command-line action): a title, an owner, the one-byte result with its
// texts, signs and colours, a result message, titled values and one entry in
// the application log, hung under the owner's entry.

#include "ApplicationLog.h"
#include "IProcessResult.h"
#include "IPublisher.h"
#include "state/CachedEntries.h"

#include <QCoreApplication>
#include <QIcon>
#include <QImage>

class GenericError;

class ActionState : public IProcessResult, public IPublisher, public ILoggable {
    Q_DECLARE_TR_FUNCTIONS(ActionState)
public:
    explicit ActionState(const QString& title = QString(), ActionState* owner = nullptr);
    ~ActionState() override = default;

    ActionState* owner() const { return m_owner; }
    void setTitle(const QString& title) { m_title = title; }
    QString message() const { return m_message; }

    virtual QString title() const { return m_title; }
    // The action's own icon with the result's sign over it, or the sign alone.
    virtual QIcon icon() const;
    virtual QIcon actionIcon() const { return QIcon(); }
    virtual void setMessage(const QString& message) { m_message = message; }
    // The message, or "title phrase" while there is none.
    virtual QString resultText() const;
    virtual CachedEntries* entries() { return &m_entries; }
    const CachedEntries& entries() const { return m_entries; }
    virtual void setEntry(const QString& key, const QString& title, const QString& text);
    // The entry under its standard title (entryTitle).
    virtual void setTitledEntry(const QString& key, const QString& text);
    // Takes the other's entry when it has text.
    virtual void copyEntry(const QString& key, const CachedEntries& other);
    // Sets only the text; a new entry gets an empty title.
    virtual QString setEntryText(const QString& key, const QString& text);
    virtual QString entryText(const QString& key) const { return m_entries.text(key); }
    virtual bool hasEntry(const QString& key) const { return m_entries.hasText(key); }
    // Completes with the error's result and text, then reports the error.
    virtual void setError(const GenericError& error);
    // Takes the other's result and result text; null or this does nothing.
    virtual void assignResult(const ActionState* other);
    // Merges the result, stores the message and writes the "status" entry
    // and, unless the owner is ignored, the log lines.
    virtual void complete(quint8 result, const QString& message);
    // Not completed, no message, no entries; the log entry stays in the log.
    virtual void reset();

    // ILoggable: the entry is made on first use under the owner's entry.
    LogEntry* logEntry() override;
    void setLogText(const QString& text, quint32 type) override;
    // Logs resultText() under the parent, else as the state's own entry text.
    void logDetails(LogEntry* parent) override;

    // Status word of a result ("Success", "Warnings" ...).
    static QString statusText(quint8 result);
    static QColor resultColor(quint8 result);
    static QIcon resultIcon(quint8 result);
    // The overlay sign of a result at a size; null for no sign.
    static QImage overlayImage(quint8 result, const QSize& size);
    static QIcon overlayIcon(const QIcon& base, quint8 result);
    // Title of a standard entry key; any other key is its own title.
    static QString entryTitle(const QString& key);

protected:
    ActionState* m_owner;
    QString m_title;
    QString m_message;
    CachedEntries m_entries;
};
