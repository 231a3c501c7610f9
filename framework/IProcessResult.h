#pragma once

// The one-byte result of a long action or worker, with the texts and signs of
// its bits. The frame's workers and the command-line action carry one; the
// task model's states derive from it.
//
// Bits: 0 not completed, 0x01 success, 0x02 warnings, 0x04 errors, 0x08
// terminated abnormally, 0x10 failed, 0x20 skipped, 0x40 canceled by user,
// 0x80 ignored.

#include <QPixmap>
#include <QString>

class IProcessResult {
public:
    virtual ~IProcessResult() = default;
    virtual quint8 result() const { return m_result; }
    // Merges one outcome into the byte.
    virtual void setResult(quint8 code);
    virtual bool testResult(quint8 bits) const { return (result() & bits) != 0; }
    virtual bool isResult(quint8 code) const { return result() == code; }
    virtual void clearResult(quint8 bits) { m_result = quint8(m_result & ~bits); }

    // The byte after merging code into it.
    static quint8 mergeResult(quint8 current, quint8 code);
    static QString resultPhrase(quint8 result);
    // Result byte of a GenericError type.
    static quint8 errorResult(int errorType);
    // Log type word of a result byte.
    static quint32 resultSeverity(quint8 result);
    // The sign of a result at a pixel size (16, 32, 48); null for 0.
    static QPixmap resultPixmap(quint8 result, int size);

protected:
    quint8 m_result = 0;
};
