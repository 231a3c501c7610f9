#include "Threads/Generic.h"

namespace Threads {

Generic::Generic(const QString& name, QObject* parent) : QThread(parent), m_name(name)
{
    qRegisterMetaType<ResultCode>("ResultCode");
    qRegisterMetaType<ResultCode>("ResCode");
    qRegisterMetaType<GenericError>("GenericError");
}

Generic::~Generic() = default;

void Generic::setName(const QString& name)
{
    QMutexLocker lock(&m_mutex);
    m_name = name;
}

int Generic::resultCode() const
{
    QMutexLocker lock(&m_mutex);
    return m_resultCode;
}

quint8 Generic::result() const
{
    QMutexLocker lock(&m_mutex);
    return m_result;
}

void Generic::setResult(quint8 code)
{
    QMutexLocker lock(&m_mutex);
    IProcessResult::setResult(code);
}

void Generic::setResult(quint8 code, const QString& text)
{
    QMutexLocker lock(&m_mutex);
    IProcessResult::setResult(code);
    const QString message = text.isEmpty() ? IProcessResult::resultPhrase(m_result) : text;
    m_note = QStringLiteral("%1 - %2").arg(m_name, message);
    if (code < 0x20)
        setLogText(m_note, IProcessResult::resultSeverity(m_result));
}

void Generic::reportError(const GenericError& error)
{
    const quint8 code = IProcessResult::errorResult(error.type());
    {
        QMutexLocker lock(&m_mutex);
        if (m_result == code && m_note == error.text())
            return;
    }
    setResult(code, error.text());
    if (error.type() != 4 && error.type() != 5)
        emit this->error(error);
}

LogEntry* Generic::logEntry()
{
    ApplicationLog* log = ApplicationLog::instance();
    if (log && !log->contains(m_logEntry))
        m_logEntry = log->add(m_name, 0, 0x210);
    return m_logEntry;
}

void Generic::pause()
{
    QMutexLocker lock(&m_mutex);
    m_paused = true;
    m_wait.wakeAll();
}

void Generic::resume()
{
    QMutexLocker lock(&m_mutex);
    m_paused = false;
    m_wait.wakeAll();
}

void Generic::stop()
{
    QMutexLocker lock(&m_mutex);
    m_stopRequested = true;
    m_resultCode = 3;
    m_paused = false;
    m_wait.wakeAll();
}

void Generic::answerStop(bool stopIt)
{
    if (stopIt) {
        stop();
        return;
    }
    QMutexLocker lock(&m_mutex);
    m_resultCode = 0;
    m_paused = false;
    m_wait.wakeAll();
}

void Generic::reset()
{
    QMutexLocker lock(&m_mutex);
    m_result = 0;
    m_resultCode = 0;
    m_note.clear();
    m_logEntry = nullptr;
    m_paused = false;
    m_stopRequested = false;
}

QString Generic::note() const
{
    QMutexLocker lock(&m_mutex);
    return m_note;
}

bool Generic::isPaused() const
{
    QMutexLocker lock(&m_mutex);
    return m_paused;
}

bool Generic::isStopRequested() const
{
    QMutexLocker lock(&m_mutex);
    return m_stopRequested;
}

void Generic::clearStopRequest()
{
    QMutexLocker lock(&m_mutex);
    m_stopRequested = false;
}

void Generic::checkPoint()
{
    bool stopNow = false;
    {
        QMutexLocker lock(&m_mutex);
        while (m_paused)
            m_wait.wait(&m_mutex);
        stopNow = m_stopRequested;
    }
    if (stopNow)
        throw GenericError(tr("%1 canceled by user").arg(m_name), 4);
}

}
