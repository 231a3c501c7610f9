#include "SearchThread.h"

#include "PatternMatcher.h"
#include "Storage.h"

#include "Sounds.h"

#include <QBitArray>
#include <QRegExp>

#include <cstring>
#include <memory>

namespace HexEditor {
namespace Search {

namespace {

// The worker's ends (GenericError types): a hit or the end of a Find All, and a stop.
constexpr int QuietEnd = 5;
// Result bits after which the done tune stays silent.
constexpr quint8 UnfinishedBits = 0x04 | 0x08 | 0x10 | 0x20 | 0x40;

// An expression's match has no length known beforehand: one that begins in a
// chunk may run this far into the next.
constexpr quint64 ExpressionLookAhead = 4096;

void playTune(int tune)
{
    if (SoundPlayer* player = SoundPlayer::instance())
        player->play(tune);
}

// The first block boundary at or after position; boundaries lie at base plus
// multiples of size.
quint64 raiseToBoundary(quint64 position, quint64 base, quint64 size)
{
    const quint64 distance = position >= base ? position - base : base - position;
    const quint64 rest = distance % size;
    if (rest == 0)
        return position;
    return position >= base ? position + (size - rest) : position + rest;
}

}

// One run: the chunk walk, the reads and the hit tries.
class Thread::Run {
public:
    explicit Run(Thread& owner);
    // Returns at the end of the storage walk; a hit without Find All, the end
    // of a downward Find All and a stop end it by throwing.
    void search();

private:
    bool upwards() const { return m_criteria.direction == 1; }
    quint64 startPosition() const;
    const char* bytes(quint64 first, quint64 count);
    void readInto(char* target, quint64 first, quint64 count);
    void reportProgress();
    void tryChunk(quint64 first, quint64 length, const char* data, quint64 available);
    void tryBlock(quint64 first, const char* data, quint64 length);
    qint64 nextHit(const char* data, quint64 available, quint64 length, qint64 from);
    void reportHit(quint64 offset);
    void endWithoutMore();

    Thread& m_owner;
    const Criteria m_criteria;
    Storage* m_storage;
    quint64 m_size;
    quint64 m_patternLength;
    quint64 m_chunk;
    // Bytes after a chunk that a hit beginning in it may cover.
    quint64 m_lookAhead;
    PatternMatcher m_matcher;
    std::unique_ptr<QRegExp> m_expression;
    QString m_text;

    quint64 m_examined = 0;
    quint64 m_hits = 0;
    int m_percent = -1;

    QByteArray m_buffer;
    QBitArray m_unread;
    quint64 m_bufferStart = 0;
    quint64 m_bufferLength = 0;
};

Thread::Run::Run(Thread& owner)
    : m_owner(owner), m_criteria(owner.m_params.criteria), m_storage(owner.m_params.storage),
      m_size(m_storage ? m_storage->size() : 0), m_patternLength(quint64(m_criteria.pattern.size())),
      m_chunk(m_criteria.perBlock ? quint64(qMax(m_criteria.blockSize, 0)) : ChunkSize),
      m_lookAhead(m_criteria.isExpression() ? ExpressionLookAhead : m_patternLength),
      m_matcher(m_criteria.pattern, m_criteria.ignoreCase, m_criteria.negate)
{
    if (m_criteria.isExpression()) {
        // The data is read as Latin-1, one character per byte; the pattern
        // is read the same way, so that every byte value can be sought.
        QString source = QString::fromLatin1(m_criteria.pattern);
        for (int i = 0; i < source.size(); ++i) {
            if (source[i].unicode() < 32)
                source[i] = QLatin1Char('.');
        }
        m_expression.reset(new QRegExp(source, m_criteria.ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive,
                                       m_criteria.wildcards ? QRegExp::Wildcard : QRegExp::RegExp));
    }
}

quint64 Thread::Run::startPosition() const
{
    quint64 position = m_owner.m_params.position;
    if (!m_criteria.perBlock)
        return position;
    const quint64 base = m_criteria.blockFromCursor ? m_owner.m_params.origin : 0;
    position = raiseToBoundary(position, base, m_chunk);
    // An upward block past the end would hold bytes that do not exist.
    while (upwards() && position > m_size)
        position -= m_chunk;
    return position;
}

void Thread::Run::readInto(char* target, quint64 first, quint64 count)
{
    while (count != 0) {
        const quint64 piece = qMin<quint64>(count, Storage::MaxTransfer);
        // Unreadable sectors read as zeros.
        const quint64 got = m_storage->readInto(DiskArea(first, piece), target, false, &m_unread);
        std::memset(target + got, 0, size_t(piece - got));
        target += piece;
        first += piece;
        count -= piece;
    }
}

// The bytes [first, first + count), from the buffer or read into it together
// with the bytes the walk asks for next.
const char* Thread::Run::bytes(quint64 first, quint64 count)
{
    if (first >= m_bufferStart && first + count <= m_bufferStart + m_bufferLength)
        return m_buffer.constData() + (first - m_bufferStart);
    const quint64 window = qMax<quint64>(count, m_criteria.perBlock ? ChunkSize : count);
    quint64 start = first;
    quint64 end = qMin(m_size, first + window);
    if (upwards()) {
        end = first + count;
        start = end > window ? end - window : 0;
    }
    if (quint64(m_buffer.size()) < end - start)
        m_buffer.resize(int(end - start));
    readInto(m_buffer.data(), start, end - start);
    m_bufferStart = start;
    m_bufferLength = end - start;
    return m_buffer.constData() + (first - m_bufferStart);
}

void Thread::Run::reportProgress()
{
    const int percent = m_size == 0 ? 100 : int(qMin<quint64>(100, m_examined * 100 / m_size));
    if (percent != m_percent) {
        m_percent = percent;
        emit m_owner.progress(percent);
    }
}

void Thread::Run::reportHit(quint64 offset)
{
    m_owner.m_params.position = offset;
    ++m_hits;
    emit m_owner.foundMatch(m_owner.m_params);
    if (!m_criteria.findAll)
        throw GenericError(QString(), QuietEnd);
    // The hits of one chunk come between two of the loop's checks: a stop
    // asked for while a hit was taken ends the run here, not after them all.
    m_owner.checkPoint();
}

void Thread::Run::endWithoutMore()
{
    if (m_hits == 0)
        playTune(SoundWithErrors);
}

qint64 Thread::Run::nextHit(const char* data, quint64 available, quint64 length, qint64 from)
{
    if (m_expression) {
        if (from < 0 || from >= qint64(length))
            return -1;
        const int at = upwards() ? m_expression->lastIndexIn(m_text, int(from)) : m_expression->indexIn(m_text, int(from));
        return at < qint64(length) ? at : -1;
    }
    if (upwards())
        return m_matcher.findBackward(data, qint64(available), from, 0);
    return m_matcher.findForward(data, qint64(available), from, qint64(length) - 1);
}

// Hits that begin among the chunk's own length bytes; data holds available
// bytes, the chunk and the pattern's length after it.
void Thread::Run::tryChunk(quint64 first, quint64 length, const char* data, quint64 available)
{
    if (m_expression)
        m_text = QString::fromLatin1(data, int(available));
    qint64 at = nextHit(data, available, length, upwards() ? qint64(length) - 1 : 0);
    while (at >= 0) {
        reportHit(first + quint64(at));
        at = nextHit(data, available, length, upwards() ? at - 1 : at + 1);
    }
}

void Thread::Run::tryBlock(quint64 first, const char* data, quint64 length)
{
    const qint64 at = m_criteria.blockOffset;
    bool found = false;
    if (m_expression) {
        m_text = QString::fromLatin1(data, int(length));
        found = at < qint64(length) && (upwards() ? m_expression->lastIndexIn(m_text, int(at))
                                                  : m_expression->indexIn(m_text, int(at))) == at;
    } else {
        found = m_matcher.matchesAt(data, qint64(length), at);
    }
    if (found)
        reportHit(first + quint64(at));
}

void Thread::Run::search()
{
    if (m_chunk == 0 || m_patternLength == 0 || m_size == 0) {
        endWithoutMore();
        return;
    }
    quint64 position = startPosition();
    for (;;) {
        m_owner.checkPoint();
        quint64 first = 0;
        quint64 length = 0;
        if (upwards()) {
            if (position == 0)
                position = m_size;
            length = qMin(m_chunk, position);
            first = position - length;
        } else {
            if (position >= m_size)
                position = 0;
            first = position;
            length = qMin(m_chunk, m_size - position);
        }
        if (length == 0 || (m_criteria.perBlock && length < m_chunk)) {
            endWithoutMore();
            return;
        }
        const quint64 available = m_criteria.perBlock ? length : qMin(m_size - first, length + m_lookAhead);
        const char* data = bytes(first, available);
        m_examined += length;
        reportProgress();
        if (m_criteria.perBlock)
            tryBlock(first, data, length);
        else
            tryChunk(first, length, data, available);

        const quint64 end = first + length;
        if (!upwards() && m_criteria.findAll && end == m_size)
            throw GenericError(QString(), QuietEnd);
        if (m_examined >= m_size) {
            endWithoutMore();
            return;
        }
        if (upwards()) {
            if (first == 0)
                playTune(SoundSuccess);
            position = first;
        } else {
            if (end == m_size)
                playTune(SoundSuccess);
            position = end;
        }
    }
}

Thread::Thread(const QString& name, QObject* parent) : Threads::Generic(name, parent)
{
    qRegisterMetaType<Params>("Params");
    qRegisterMetaType<Params>("HexEditor::Search::Params");
}

Thread::~Thread()
{
    if (isRunning()) {
        stop();
        wait();
    }
}

qint64 Thread::findBytes(const QByteArray& chunk, const QByteArray& pattern, qint64 start, bool ignoreCase,
                         bool negate)
{
    const PatternMatcher matcher(pattern, ignoreCase, negate);
    return matcher.findForward(chunk.constData(), chunk.size(), start, chunk.size());
}

void Thread::run()
{
    // The owner cleared the stop flag before the start (reset()); clearing it
    // here would lose a stop asked for before the run began.
    bool quiet = false;
    try {
        Run(*this).search();
    } catch (const GenericError& error) {
        if (error.type() == QuietEnd) {
            // A hit, or a Find All that reached the end: the search did what
            // it was asked, so it succeeded, with no log line and no tune.
            quiet = true;
            setResult(0x01);
        } else {
            playTune(SoundWithErrors);
            reportError(error);
        }
    }
    if (!quiet && (result() & UnfinishedBits) == 0)
        playTune(SoundSuccess);
    emit finished(ResultCode(result()), note());
}

}
}
