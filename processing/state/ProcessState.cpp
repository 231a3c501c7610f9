#include "state/ProcessState.h"

#include "TextFunctions.h"

quint8 IProcessState::result() const
{
    return (m_result & 0x16) ? quint8(m_result & ~0x01) : m_result;
}

void IProcessState::complete(quint8 code, const QString& message)
{
    setState(progress() == -1 ? 1 : 6);
    const QDateTime started = startTime();
    setEntryText(QStringLiteral("started"),
                 started.isNull() ? tr("Never") : started.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")));
    setEntryText(QStringLiteral("elapsed"), formatDuration(quint32(qMax(0, elapsedSeconds()))));
    if (code == 0x01 && entryText(QStringLiteral("errors")).isEmpty())
        setEntryText(QStringLiteral("errors"), tr("No Errors"));
    ActionState::complete(code, message);
}

void IProcessState::reset()
{
    ActionState::reset();
    m_counter = 0;
    setState(0);
}

QString IProcessState::expandNameTags(const QString& pattern, bool) const
{
    QString text = pattern;
    text.replace(QStringLiteral("{Status}"), statusText(result()));
    if (sequence() >= 1 && text.contains(QStringLiteral("{Sequence"))) {
        const QString number = QString::number(sequence());
        text.replace(QStringLiteral("{Sequence #}"), number);
        text.replace(QStringLiteral("{Sequence 0#}"), number.rightJustified(2, QLatin1Char('0')));
        text.replace(QStringLiteral("{Sequence 00#}"), number.rightJustified(3, QLatin1Char('0')));
        text.replace(QStringLiteral("{Sequence 000#}"), number.rightJustified(4, QLatin1Char('0')));
    }
    text.replace(QStringLiteral("{StatusCode}"), QString::number(result()));
    return text;
}

namespace ProcessGroup {

namespace {
bool atMostOneBit(quint8 bits)
{
    return (bits & (bits - 1)) == 0;
}
}

quint8 combineResults(const QVector<quint8>& results)
{
    if (results.isEmpty())
        return 0;
    quint8 combined = 0;
    bool anyCounted = false;
    for (quint8 result : results) {
        if (result & 0x80)
            continue;
        combined |= result;
        anyCounted = true;
    }
    if (!anyCounted)
        return 0x80;
    if (atMostOneBit(combined))
        return combined;
    const quint8 withoutSkipped = quint8(combined & ~0x20);
    if (atMostOneBit(withoutSkipped))
        return withoutSkipped;
    // One canceled record cancels the group; a terminated one ends it.
    if (combined & 0x40)
        return 0x40;
    if (combined & 0x08)
        return 0x08;
    for (quint8 bit : {quint8(0x10), quint8(0x04), quint8(0x02)}) {
        if (combined & bit)
            return bit;
    }
    return withoutSkipped;
}

int combineStates(const QVector<int>& states, int stored)
{
    if (states.isEmpty())
        return stored;
    int bits = 0;
    for (int state : states) {
        switch (state) {
        case 1: bits |= 0x10; break;
        case 2: bits |= 0x01; break;
        case 3: bits |= 0x02; break;
        case 4:
        case 5: bits |= 0x04; break;
        case 6: bits |= 0x08; break;
        default: break;
        }
    }
    if (bits == 0x01 || bits == 0x11)
        return 2;
    if (bits == 0x10)
        return 1;
    if (bits == 0x08 || bits == 0x18)
        return stored != 0 && stored != 6 ? 5 : 6;
    if ((bits & 0x03) && !(bits & 0x0C))
        return 3;
    if (bits & 0x0E)
        return 4;
    return stored;
}

}
