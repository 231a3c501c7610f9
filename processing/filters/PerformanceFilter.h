#pragma once

// Watches the transfer rate of a running job and fails a measurement when
// the rate stays below a minimum for three readings in a row. A task keeps
// the settings; each record runs its own copy of the measurement. Kept in the
// child "error-rw-filter" of the "error-handling" element.

#include "IPublisher.h"
#include "Property.h"
#include "SettingsXml.h"

#include <QCoreApplication>

class PerformanceFilter : public IPublisher, public IProperty, public IPersistenceXML {
    Q_DECLARE_TR_FUNCTIONS(PerformanceFilter)
public:
    // Units of a job's progress position.
    enum Unit : int { Bytes = 1, Sectors = 2, Clusters = 3, Entries = 4, MftRecords = 5 };

    PerformanceFilter() { resetDefaults(); }

    void loadXml(SettingsXmlElement element) override;
    void saveXml(SettingsXmlElement element, bool flush) override;
    void resetDefaults() override;

    PropertyItem* properties() override;
    QString toolTip(quint32 flags) const override;
    void publishXml(XmlWriter& writer) const override;

    // One measurement at a progress event; false when the rate has been too
    // low three times in a row. A position in entries or MFT records, or in
    // clusters of unknown size, is no amount of data: it is not measured.
    bool check(quint64 position, quint64 elapsedMs, int unit);
    // Bytes one unit of the position stands for; 0 when it is no amount of data.
    quint32 bytesPer(int unit) const;
    // "%1 MB\sec" of the current rate, "N/A" at 0.
    QString rateText() const;
    void resetMeasurement();

    bool inUse;
    qint32 bytesPerUnit;       // bytes per sector of the target
    quint32 bytesPerCluster;   // of the target volume; 0 when unknown
    quint16 minimalRate;       // MB (2^20 bytes) per second
    quint8 strikes;            // low readings still allowed in a row
    quint16 currentRate;
    quint16 averageRate;
    quint16 worstRate;
    quint64 lastPosition;
    quint64 lastElapsed;
};
