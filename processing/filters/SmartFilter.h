#pragma once

// The S.M.A.R.T. watch of a task: at every `checkEvery` percent of a record's
// progress, the watched attributes of the target disk are read, and a
// pre-fail attribute that has failed (now or in the past) fails the check.
// Kept in the child "error-smart-filter" of the "error-handling" element,
// which the S.M.A.R.T. page shares.

#include "IPublisher.h"
#include "Property.h"
#include "SettingsXml.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QMap>

// The two bytes of a disk's S.M.A.R.T. attribute record the watch reads.
struct SmartAttributeState {
    quint8 type = 0;         // 0 pre-fail, 1 old-age
    quint8 whenFailed = 0;   // 0 never, 1 in the past, 2 now
};

// A disk whose S.M.A.R.T. attributes can be read (the disk node).
class ISmartAttributeSource {
public:
    virtual ~ISmartAttributeSource() = default;
    // By attribute id; empty when the disk gives none.
    virtual QMap<int, SmartAttributeState> smartAttributeStates() const = 0;
};

class SmartFilter : public IPublisher, public IProperty, public IPersistenceXML {
    Q_DECLARE_TR_FUNCTIONS(SmartFilter)
public:
    SmartFilter() { resetDefaults(); }
    ~SmartFilter() override = default;

    // 5, 10, 197, 198, 200, 250, 231.
    static const QByteArray& defaultSmartIds();

    void loadXml(SettingsXmlElement element) override;
    void saveXml(SettingsXmlElement element, bool flush) override;
    void resetDefaults() override;
    void publishXml(XmlWriter& writer) const override;

    // True when no check was due, the disk is null or nothing failed; a
    // failure leaves the failing attributes in `message`.
    bool check(int progress, const ISmartAttributeSource* disk);
    void resetCheckPoint() { nextCheck = 0; }

    QByteArray watchedIds;   // one attribute id per byte, in order
    bool enabled = false;    // the watch is on; the settings do not switch it
    bool preliminary;
    int checkEvery;          // percent of progress between two checks
    int nextCheck;
    QString message;
};
