#pragma once

// Stands in for the processing kernel until it exists: the task queue's
// signals and busy state, the result word of long actions and the
// name-pattern expander.

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QString>

// One task on one disk, and the options of one task group.
class ProcessTag {
public:
    virtual ~ProcessTag() = default;
};

class ProcessingOptions {
public:
    virtual ~ProcessingOptions() = default;
};

// One result byte: 0 not completed, 0x01 success, 0x02 warnings, 0x04 errors,
// 0x08 terminated abnormally, 0x10 failed, 0x20 skipped, 0x40 canceled, 0x80 ignored.
class IProcessResult {
public:
    virtual ~IProcessResult() = default;
    virtual quint8 result() const { return m_result; }
    // Merges one outcome into the byte.
    virtual void setResult(quint8 code);
    virtual bool testResult(quint8 bits) const { return (m_result & bits) != 0; }
    virtual bool isResult(quint8 code) const { return m_result == code; }
    virtual void clearResult(quint8 bits) { m_result = quint8(m_result & ~bits); }

protected:
    quint8 m_result = 0;
};

class ActionState {
public:
    static QString resultPhrase(quint8 result);
    // Result byte of a GenericError type.
    static quint8 errorResult(int errorType);
    // Log type word of a result byte.
    static quint32 resultSeverity(quint8 result);
    // The sign of a result at a pixel size (16, 32, 48); null for 0.
    static QPixmap resultPixmap(quint8 result, int size);
};

// Replaces the tags of a name pattern: sequence counters, dates and times,
// user tags and "{UniqueID}"; unknown tags are dropped.
class TagPatternExpander {
public:
    QString expand(const QString& pattern, quint16& counter, const QDateTime& when, bool clean) const;
    QHash<QString, QString>& userTags() { return m_userTags; }

private:
    QHash<QString, QString> m_userTags;
};

namespace Core {

class Kernel : public QObject {
    Q_OBJECT
public:
    explicit Kernel(QObject* parent = nullptr) : QObject(parent) {}

    bool isExecuting() const { return m_executing; }
    bool isQueueEmpty() const { return m_queueEmpty; }
    void setExecuting(bool executing) { m_executing = executing; }
    void setQueueEmpty(bool empty) { m_queueEmpty = empty; }

signals:
    void initialized();
    void executionStart(ProcessTag* tag);
    void executionProgress(ProcessTag* tag);
    void executionComplete(ProcessTag* tag);
    void executionOptionsStart(ProcessingOptions* options);
    void executionOptionsComplete(ProcessingOptions* options);

private:
    bool m_executing = false;
    bool m_queueEmpty = true;
};

}
