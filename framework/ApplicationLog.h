#pragma once

// The process-wide application log: a tree model of LogEntry records, some of
// which are also appended as fixed-layout lines to the log file.
//
// Threads: the model, its entries and the file change on the log's (GUI)
// thread only. Calls from other threads are handed over by queued calls; an
// entry pointer obtained on another thread is a handle to pass back to the log
// (as a parent, or through ILoggable), never to dereference there.

#include "Attributes.h"
#include "IPublisher.h"
#include "SettingsXml.h"

#include <QAbstractItemModel>
#include <QDate>
#include <QFile>
#include <QHash>
#include <QList>
#include <QRecursiveMutex>
#include <QTime>

class QTextStream;

enum class LogEntryAttr : quint32 {
    Information = 0x1,
    Warning = 0x2,
    Error = 0x4,
    Query = 0x8,
    Success = 0x10,
    Continuation = 0x40,
    Authentication = 0x100,
    Network = 0x800,
    Update = 0x1000,
    Tagged = 0x2000,
};

enum class AppLogModelAttr : quint16 {
    WriteFile = 0x1,
    Suspended = 0x2,
    SwitchingFiles = 0x4,
    ClearFile = 0x20,
};

class LogEntry : public Attributes<LogEntryAttr>, public IPublisher {
public:
    LogEntry(const QString& text, quint32 type, quint32 flags);
    ~LogEntry() override;

    // A child of this entry in the log, with this entry's flags added.
    LogEntry* add(const QString& text, quint32 type, quint32 flags = 0);
    // New text and type; the change is recorded as a hidden child entry.
    void update(const QString& text, quint32 type);
    void setFlag(Word mask, bool on) override;
    void flush(QTextStream& stream, bool withChildren) const;
    void publishText(QTextStream& stream) const override;

    LogEntry* childAt(int index) const;
    int childCount() const;
    int indexOfChild(const LogEntry* child) const;

    QTime time() const { return m_time; }
    QString text() const { return m_text; }
    quint32 flags() const { return m_flags; }
    quint32 type() const { return value(); }
    LogEntry* parent() const { return m_parent; }
    // Last four hexadecimal digits of the entry's address.
    QString tag() const;
    // The file line of this entry, without the line end.
    QString lineText() const;
    // Type codes as the file shows them ("AUTH H ERR").
    static QString typeCodes(quint32 type);
    static QString typeNames(quint32 type);

private:
    friend class ApplicationLog;
    QString formatLine(bool publishing) const;
    void applyUpdate(const QString& text, quint32 type);

    QTime m_time;
    QString m_text;
    LogEntry* m_parent = nullptr;
    quint32 m_flags;
    QList<LogEntry*> m_children;
    quint64 m_serial;
    qint64 m_topOrdinal = -1;  // arrival number among the log's top rows
};

class ApplicationLog : public QAbstractItemModel,
                       public Attributes<AppLogModelAttr>,
                       public IPersistenceXML,
                       public IPublisher {
    Q_OBJECT
public:
    static ApplicationLog* instance();
    // instance()->add when the log still exists.
    static LogEntry* log(const QString& text, quint32 type, quint32 flags = 0x210, LogEntry* parent = nullptr);

    // Logs an entry. Returns it when it went into the log (or is on its way
    // from another thread); null when the log refused it (suspended, debug
    // flag, parent gone), in which case it has been deleted.
    LogEntry* add(const QString& text, quint32 type = 0, quint32 flags = 0x210, LogEntry* parent = nullptr);
    // A child of the parent with the parent's flags added; null when the parent is gone.
    LogEntry* addChild(LogEntry* parent, const QString& text, quint32 type, quint32 flags);
    // Takes ownership of the entry; see add.
    bool insert(LogEntry* entry, LogEntry* parent);
    // LogEntry::update through the log, safe from any thread. False when the
    // entry is not (or no longer) in the log.
    bool updateEntry(LogEntry* entry, const QString& text, quint32 type);
    // True while the entry is in the log or queued for it.
    bool contains(const LogEntry* entry) const;
    void clear();
    void setLogFile(const QString& path);
    QString logFileName() const;
    // Whether the current file could be opened for writing.
    bool isFileOpen() const;
    int topLevelCount() const;
    LogEntry* topLevelAt(int row) const;

    static void refreshLayout(QAbstractItemModel* model);
    static void resetModel(QAbstractItemModel* model);
    void publishText(QTextStream& stream) const override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QModelIndex indexOf(const LogEntry* entry) const;

    void saveXml(SettingsXmlElement root, bool saveDocument) override;
    void loadXml(SettingsXmlElement root) override;
    void resetDefaults() override;

    // Clock of entries, banners and day lines; tests pin it. Null: the real clock.
    static void setClock(QDateTime (*clock)());
    static QDateTime now();
    // Time of day as the log shows it: the locale's long time format.
    static QString timeText(const QTime& time);

public slots:
    void onSettingsChanged();

public:
    ~ApplicationLog() override;

private:
    ApplicationLog();
    friend struct LogHolder;

    bool onOwnThread() const;
    // An entry on its way from another thread, owned by its queued call.
    struct PendingDelivery {
        PendingDelivery(ApplicationLog* log, LogEntry* entry) : log(log), entry(entry) {}
        ~PendingDelivery();
        void finish(LogEntry* parent, quint64 parentSerial);
        ApplicationLog* log;
        LogEntry* entry;
    };

    bool submit(LogEntry* entry, LogEntry* parent);
    void dropPending(LogEntry* entry);
    bool insertNow(LogEntry* entry, LogEntry* parent, quint64 parentSerial);
    void finishPending(LogEntry* entry, LogEntry* parent, quint64 parentSerial);
    bool updateNow(LogEntry* entry, quint64 serial, const QString& text, quint32 type);
    void registerTree(LogEntry* entry);
    void unregisterTree(LogEntry* entry);
    void openFile();
    void writeEntry(const LogEntry* entry);
    QString expandLogName(const QString& text, const SettingsXmlElement& element);

    mutable QRecursiveMutex m_mutex;
    QFile m_file;
    QList<LogEntry*> m_entries;          // newest first
    qint64 m_topCount = 0;               // top rows prepended since the last clear
    QHash<const LogEntry*, quint64> m_live;     // in the model, with their serials
    QHash<const LogEntry*, quint64> m_pending;  // queued from other threads
    QDate m_lastLineDate;
};

// An object that owns one entry in the log (tasks, worker threads). The entry
// is reached only through the log, so an object on any thread can use it and
// a cleared log never leaves it with a dangling entry.
class ILoggable {
public:
    virtual ~ILoggable() = default;
    virtual LogEntry* logEntry();
    virtual LogEntry* log(const QString& text, quint32 type);
    virtual void setLogText(const QString& text, quint32 type);
    virtual void logDetails(LogEntry* entry) {}

protected:
    LogEntry* m_logEntry = nullptr;
};
