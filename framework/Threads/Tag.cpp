#include "Threads/Tag.h"

#include "Threads/Tagged.h"

#include "GenericError.h"
#include "TextFunctions.h"

#include <QThread>

namespace Threads {

Tag::Tag(Tagged* owner) : m_owner(owner), m_state(std::make_shared<std::atomic<int>>(Running)) {}

Tag::Tag(const Tag& other) : IProcessResult(other), ILoggable()
{
    copyFrom(other);
}

Tag& Tag::operator=(const Tag& other)
{
    if (this != &other) {
        IProcessResult::operator=(other);
        m_logEntry = nullptr;
        copyFrom(other);
    }
    return *this;
}

void Tag::copyFrom(const Tag& other)
{
    m_owner = other.m_owner;
    m_state = other.m_state;
    m_startTime = QDateTime();
    m_total = other.m_total;
    m_startPosition = other.m_startPosition;
    m_current = other.m_current;
    m_title = other.m_title;
    m_message = other.m_message;
}

void Tag::start()
{
    QMutexLocker lock(&m_mutex);
    m_message.clear();
    m_startTime = QDateTime::currentDateTime();
    m_current = m_startPosition;
}

void Tag::complete(quint8 result, const QString& message)
{
    QMutexLocker lock(&m_mutex);
    IProcessResult::setResult(result);
    m_message = message.isEmpty()
                    ? QStringLiteral("%1 %2.").arg(stripHtmlTags(m_title), resultPhrase(this->result()))
                    : message;
    m_current = m_total;
}

void Tag::setError(const GenericError& error)
{
    const quint8 code = errorResult(error.type());
    if (code != result() || error.text() != m_message)
        complete(code, error.text());
    const bool quiet = error.type() == 4 || error.type() == 5;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        error.reportUnder(nullptr, quiet, false);
        return;
    }
    // Message boxes belong to the user-interface thread; the worker does not wait for it.
    QMetaObject::invokeMethod(app, [error, quiet] { error.reportUnder(nullptr, quiet, false); }, Qt::QueuedConnection);
}

void Tag::step()
{
    ++m_current;
    notifyProgress();
}

void Tag::notifyProgress()
{
    if (m_owner)
        m_owner->tagProgress(this);
}

void Tag::notifyStaged()
{
    if (m_owner)
        m_owner->tagStaged(this);
}

void Tag::resetProgress(int startPosition, int total)
{
    QMutexLocker lock(&m_mutex);
    m_startPosition = startPosition;
    m_total = total;
    m_current = startPosition;
    notifyProgress();
}

void Tag::setTitle(const QString& title)
{
    QMutexLocker lock(&m_mutex);
    m_title = title;
}

void Tag::setMessage(const QString& message)
{
    QMutexLocker lock(&m_mutex);
    m_message = message;
}

}
