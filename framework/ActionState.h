#pragma once

// The result byte of long actions, its merge rule and its texts, signs and
// log types. The frame's own actions (the command-line action, workers) keep
// one, so these live here; the tasks of the processing library use them too.

#include <QPixmap>
#include <QString>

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
