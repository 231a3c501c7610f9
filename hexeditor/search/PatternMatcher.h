#pragma once

// Finds a byte pattern in a buffer, downwards or upwards, exactly or with
// ASCII letters in either case, or as a run of bytes that all differ from the
// pattern. The tables are built once per search; the scans are linear in the
// buffer (skip tables), so a long pattern of repeated bytes costs no more than
// a short one.

#include <QByteArray>

#include <array>

namespace HexEditor {
namespace Search {

class PatternMatcher {
public:
    PatternMatcher(const QByteArray& pattern, bool ignoreCase, bool negate);

    int length() const { return int(m_pattern.size()); }
    // The first hit that begins in [from, lastStart] and ends within size;
    // -1 when there is none.
    qint64 findForward(const char* data, qint64 size, qint64 from, qint64 lastStart) const;
    // The last hit that begins in [firstStart, from] and ends within size.
    qint64 findBackward(const char* data, qint64 size, qint64 from, qint64 firstStart) const;
    bool matchesAt(const char* data, qint64 size, qint64 at) const;

private:
    quint8 fold(char c) const { return m_fold[quint8(c)]; }
    bool equalAt(const char* at) const;
    bool differsAt(const char* at) const;
    qint64 skipForward(const char* data, qint64 first, qint64 last) const;
    qint64 skipBackward(const char* data, qint64 first, qint64 last) const;

    QByteArray m_pattern;
    // The pattern through m_fold.
    QByteArray m_folded;
    bool m_ignoreCase;
    bool m_negate;
    // Identity, or A-Z to a-z when case is ignored.
    std::array<quint8, 256> m_fold{};
    // Skips of the window's last byte (downwards) and first byte (upwards).
    std::array<qint64, 256> m_skipDown{};
    std::array<qint64, 256> m_skipUp{};
};

}
}
