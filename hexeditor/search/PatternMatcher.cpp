/*
 * Byte-pattern search over one buffer, built once and then queried through const methods. The
 * constructor folds the pattern and derives two skip tables from it, one for each direction. The
 * find methods clamp the requested range to windows that fit, then pass plain searches to the skip
 * scans, while negated searches test each start in turn. Results are offsets into the buffer, with
 * -1 for no hit, which an empty pattern also gives.
 */
#include "PatternMatcher.h"

#include <cstring>

namespace HexEditor {
namespace Search {

namespace {

bool hasLetter(const QByteArray& bytes)
{
    for (char c : bytes) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            return true;
    }
    return false;
}

}

// Case folding is switched off when the pattern has no ASCII letter, since it could not change a
// result; such a search then takes the plain memcmp and memmem paths.
PatternMatcher::PatternMatcher(const QByteArray& pattern, bool ignoreCase, bool negate)
    : m_pattern(pattern), m_ignoreCase(ignoreCase && hasLetter(pattern)), m_negate(negate)
{
    for (int c = 0; c < 256; ++c)
        m_fold[size_t(c)] = quint8(m_ignoreCase && c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    m_folded.resize(pattern.size());
    for (int i = 0; i < pattern.size(); ++i)
        m_folded[i] = char(fold(pattern[i]));

    const qint64 n = m_folded.size();
    // A byte that does not occur in the pattern lets the window move by its whole length.
    m_skipDown.fill(n);
    m_skipUp.fill(n);
    // The last pattern byte is left out, otherwise its skip would be 0 and the scan would stall.
    // Later positions overwrite earlier ones, so the smallest shift wins: for "abcab", a gives 1,
    // c gives 2 and b gives 3.
    for (qint64 j = 0; j + 1 < n; ++j)
        m_skipDown[quint8(m_folded[int(j)])] = n - 1 - j;
    // The mirror image, leaving out the first byte and running downwards so that the smallest
    // position stays: for "abcab", b gives 1, c gives 2 and a gives 3.
    for (qint64 j = n - 1; j >= 1; --j)
        m_skipUp[quint8(m_folded[int(j)])] = j;
    // A table over folded bytes: both cases of a letter share its skip.
    if (m_ignoreCase) {
        for (int c = 'A'; c <= 'Z'; ++c) {
            m_skipDown[size_t(c)] = m_skipDown[size_t(c + ('a' - 'A'))];
            m_skipUp[size_t(c)] = m_skipUp[size_t(c + ('a' - 'A'))];
        }
    }
}

bool PatternMatcher::equalAt(const char* at) const
{
    const int n = m_folded.size();
    if (!m_ignoreCase)
        return std::memcmp(at, m_folded.constData(), size_t(n)) == 0;
    const char* p = m_folded.constData();
    for (int j = n - 1; j >= 0; --j) {
        if (fold(at[j]) != quint8(p[j]))
            return false;
    }
    return true;
}

// Stricter than "not equal": a single byte that agrees with the pattern rejects the window.
bool PatternMatcher::differsAt(const char* at) const
{
    const char* p = m_folded.constData();
    for (int j = 0; j < m_folded.size(); ++j) {
        if (fold(at[j]) == quint8(p[j]))
            return false;
    }
    return true;
}

bool PatternMatcher::matchesAt(const char* data, qint64 size, qint64 at) const
{
    const qint64 n = m_pattern.size();
    if (n == 0 || at < 0 || at + n > size)
        return false;
    return m_negate ? differsAt(data + at) : equalAt(data + at);
}

// Windows starting in [first, last]; the caller checked that each fits.
qint64 PatternMatcher::skipForward(const char* data, qint64 first, qint64 last) const
{
    const qint64 n = m_folded.size();
    if (!m_ignoreCase) {
        const char* begin = data + first;
        // Ends with the last allowed window: first 2, last 6 and n 4 give 8 bytes, 2 to 9.
        const size_t span = size_t(last - first + n);
        const void* found = n == 1 ? std::memchr(begin, m_folded[0], span)
                                   : memmem(begin, span, m_folded.constData(), size_t(n));
        return found ? first + (static_cast<const char*>(found) - begin) : -1;
    }
    const quint8 tail = quint8(m_folded[int(n - 1)]);
    for (qint64 s = first; s <= last;) {
        const quint8 end = fold(data[s + n - 1]);
        if (end == tail && equalAt(data + s))
            return s;
        s += m_skipDown[end];
    }
    return -1;
}

qint64 PatternMatcher::skipBackward(const char* data, qint64 first, qint64 last) const
{
    const quint8 head = quint8(m_folded[0]);
    for (qint64 s = last; s >= first;) {
        const quint8 begin = fold(data[s]);
        if (begin == head && equalAt(data + s))
            return s;
        s -= m_skipUp[begin];
    }
    return -1;
}

qint64 PatternMatcher::findForward(const char* data, qint64 size, qint64 from, qint64 lastStart) const
{
    const qint64 n = m_pattern.size();
    // Negative when the buffer is shorter than the pattern, which the check below turns into -1.
    const qint64 last = qMin(lastStart, size - n);
    if (n == 0 || from < 0 || from > last)
        return -1;
    if (!m_negate)
        return skipForward(data, from, last);
    for (qint64 s = from; s <= last; ++s) {
        if (differsAt(data + s))
            return s;
    }
    return -1;
}

qint64 PatternMatcher::findBackward(const char* data, qint64 size, qint64 from, qint64 firstStart) const
{
    const qint64 n = m_pattern.size();
    // A start too near the end is pulled back to the last window that fits: size 10 and n 4 give
    // at most 6.
    const qint64 last = qMin(from, size - n);
    const qint64 first = qMax<qint64>(firstStart, 0);
    if (n == 0 || last < first)
        return -1;
    if (!m_negate)
        return skipBackward(data, first, last);
    for (qint64 s = last; s >= first; --s) {
        if (differsAt(data + s))
            return s;
    }
    return -1;
}

}
}
