#pragma once

// Stands in for the processing kernel until it exists: the task queue's
// signals and busy state and the name-pattern expander. The result byte of
// long actions is the frame's own (IProcessResult.h).

#include "IProcessResult.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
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
