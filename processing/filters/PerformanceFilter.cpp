/*
 * Turns a job's progress positions into MB per second and counts readings below the minimum. Each
 * measured stretch runs from the previous check() to the current one, so calls must come in the
 * order of one job's progress, and resetMeasurement() has to run before another job is measured.
 * The switch and the limit go to the settings; the rates stay in memory and feed the tool tip.
 */
#include "filters/PerformanceFilter.h"

#include "XmlWriter.h"

#include <cmath>

namespace {

const QString kElement = QStringLiteral("error-rw-filter");

// MB per second of a unit rate; saturates instead of wrapping, so that a
// very fast job never reads as a slow one.
quint16 megabytesPerSecond(float unitsPerSecond, quint32 bytesPerUnit)
{
    // Rounds to whole units, then the shift drops the fraction of a megabyte: 204800 sectors of
    // 512 bytes are 104857600 bytes, which gives 100.
    const quint64 units = quint64(std::floor(unitsPerSecond + 0.5f));
    const quint64 megabytes = (units * bytesPerUnit) >> 20;
    return quint16(qMin<quint64>(megabytes, 0xFFFF));
}

}

void PerformanceFilter::resetDefaults()
{
    inUse = false;
    bytesPerUnit = 512;
    bytesPerCluster = 0;
    minimalRate = 3;
    averageRate = 0;
    resetMeasurement();
}

void PerformanceFilter::resetMeasurement()
{
    strikes = 3;
    lastPosition = 0;
    lastElapsed = 0;
    currentRate = 0;
    worstRate = 100;
}

void PerformanceFilter::loadXml(SettingsXmlElement element)
{
    const SettingsXmlElement e = element.child(kElement);
    inUse = e.readBool({QStringLiteral("use"), false});
    minimalRate = e.readUInt16({QStringLiteral("rw-limt"), 3});
}

void PerformanceFilter::saveXml(SettingsXmlElement element, bool flush)
{
    const SettingsXmlElement e = element.child(kElement);
    e.writeAttribute(QStringLiteral("use"), inUse);
    e.writeAttribute(QStringLiteral("rw-limt"), uint(minimalRate));
    if (flush)
        element.save();
}

quint32 PerformanceFilter::bytesPer(int unit) const
{
    switch (unit) {
    case Bytes: return 1;
    // A negative sector size becomes 0 and so counts as not measurable; cast directly it would
    // turn into a huge unsigned number.
    case Sectors: return quint32(qMax(0, bytesPerUnit));
    case Clusters: return bytesPerCluster;
    default: return 0;
    }
}

bool PerformanceFilter::check(quint64 position, quint64 elapsedMs, int unit)
{
    const quint32 bytes = bytesPer(unit);
    if (bytes == 0)
        return true;
    bool fine = true;
    // Equal times would divide by zero, and an earlier time would wrap the unsigned difference.
    if (elapsedMs > lastElapsed) {
        const float seconds = float(elapsedMs - lastElapsed) / 1000.0f;
        const quint64 moved = position > lastPosition ? position - lastPosition : 0;
        currentRate = megabytesPerSecond(float(moved) / seconds, bytes);
        // A reading of 0 is kept out of the worst rate, though it still costs a strike under a
        // minimum above 0.
        if (currentRate != 0 && currentRate <= worstRate)
            worstRate = currentRate;
        if (currentRate < minimalRate)
            --strikes;
        if (strikes == 0)
            fine = false;
        // With a minimum of 3, the readings 2, 2, 5 restore all three strikes, while 2, 2, 2
        // return false at the third and start a new count.
        if (strikes == 0 || currentRate >= minimalRate)
            strikes = 3;
    }
    // Taken from the whole position over the whole time, not from the single readings.
    if (elapsedMs != 0)
        averageRate = megabytesPerSecond(float(position) / (float(elapsedMs) / 1000.0f), bytes);
    lastPosition = position;
    lastElapsed = elapsedMs;
    return fine;
}

namespace {
QString rateOf(quint16 rate)
{
    return rate == 0 ? PerformanceFilter::tr("N/A") : QStringLiteral("%1 MB\\sec").arg(rate);
}
}

QString PerformanceFilter::rateText() const
{
    return rateOf(currentRate);
}

PropertyItem* PerformanceFilter::properties()
{
    auto* root = new PropertyItem(tr("Disk performance Read and Write handling"));
    root->addYesNo(tr("In Use"), inUse, 1);
    root->addItem(tr("Minimal Read/Write rate, MB\\Sec"), QString::number(minimalRate));
    return root;
}

QString PerformanceFilter::toolTip(quint32 flags) const
{
    if (!(flags & 0x1000))
        return QStringLiteral("RW Rate: %1").arg(rateText());
    QString more;
    if (flags & 0x300)
        more = QStringLiteral(", RW Worst: <b>%1</b>, RW Average: <b>%2</b>").arg(rateOf(worstRate), rateOf(averageRate));
    return QStringLiteral("RW: <b>%1</b>%2").arg(rateText(), more);
}

void PerformanceFilter::publishXml(XmlWriter& writer) const
{
    writer.writeComment(QStringLiteral("Disk performance Read and Write handling"));
    writer.writeStartElement(QStringLiteral("disk-performance"));
    writer.writeAttribute(QStringLiteral("use"), inUse ? QStringLiteral("true") : QStringLiteral("false"));
    writer.writeAttribute(QStringLiteral("rw-limt"), QString::number(minimalRate));
    writer.writeEndElement();
}
