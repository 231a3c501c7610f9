#pragma once

// The base of the application's own background workers: a QThread with a
// name, a merged result, a result note, an entry in the application log, a
// pause and stop protocol shared with the GUI thread, and signals for
// progress, questions, errors and the end of the work.

#include "ApplicationLog.h"
#include "GenericError.h"
#include "IProcessResult.h"

#include <QMessageBox>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

enum ResultCode : quint8 {
    ResultNotCompleted = 0x00,
    ResultSuccess = 0x01,
    ResultWarnings = 0x02,
    ResultErrors = 0x04,
    ResultTerminated = 0x08,
    ResultFailed = 0x10,
    ResultSkipped = 0x20,
    ResultCanceled = 0x40,
    ResultIgnored = 0x80,
};
Q_DECLARE_METATYPE(ResultCode)

namespace Threads {

class Generic : public QThread, public IProcessResult, public ILoggable {
    Q_OBJECT
public:
    explicit Generic(const QString& name, QObject* parent = nullptr);
    ~Generic() override;

    virtual QString name() const { return m_name; }
    // A worker that does different jobs is named for each before its start.
    void setName(const QString& name);
    virtual int resultCode() const;

    // IProcessResult, under the worker's mutex.
    quint8 result() const override;
    void setResult(quint8 code) override;

    void setResult(quint8 code, const QString& text);
    void reportError(const GenericError& error);
    LogEntry* logEntry() override;

    // Control from the GUI thread.
    void pause();
    void resume();
    void stop();
    // The answer to "stop?" asked while paused: Yes stops, No resumes.
    void answerStop(bool stop);
    // Back to the state of a new worker, before starting it again.
    void reset();

    QString note() const;
    bool isPaused() const;
    bool isStopRequested() const;

signals:
    void progress(int percent);
    void finished(ResultCode code, QString note = QString());
    void query(QString message, QMessageBox::StandardButton& responce,
               QMessageBox::Icon icon = QMessageBox::Warning,
               QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No);
    void error(GenericError error);

protected:
    // The frame of a step in run(): waits while paused, then throws a
    // "canceled by user" error when a stop was requested.
    void checkPoint();
    void clearStopRequest();

private:
    QString m_name;
    QString m_note;
    bool m_stopRequested = false;
    bool m_paused = false;
    int m_resultCode = 0;
    mutable QMutex m_mutex;
    QWaitCondition m_wait;
};

}
