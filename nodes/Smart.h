#pragma once

// The S.M.A.R.T. records of a disk as the device node reads them, and the
// rules that turn an attribute table into the flags SMART Failed and SMART
// Warnings.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVector>

struct SMART_ATTR {
    quint8 id = 0;
    quint8 value = 0;
    quint8 worst = 0;
    quint8 threshold = 0;
    // 1 old-age, else pre-failure.
    quint8 type = 0;
    // 1 off-line, else always.
    quint8 updated = 0;
    // 0 never, 1 in the past, 2 now.
    quint8 whenFailed = 0;
    quint64 rawValue = 0;

    // A pre-failure attribute that is failing or has failed.
    bool failureRuleHolds() const;
    // An old-age attribute that has failed, or a raw count of the sector and
    // spin troubles that foretell a failure.
    bool warningRuleHolds() const;
};

struct SMART_ATTR_ARRAY {
    bool valid = false;
    QVector<quint8> ids;
    QVector<quint8> values;
    QVector<quint8> worsts;
    QVector<quint8> thresholds;
    QVector<quint8> types;
    QVector<quint8> updated;
    QVector<quint8> whenFailed;
    QVector<quint64> rawValues;
    qint64 readTime = 0;

    int count() const { return ids.size(); }
    SMART_ATTR at(int index) const;
    // By id, ascending; a later position with the same id wins.
    QMap<quint8, SMART_ATTR> toMap() const;
    // Each attribute is judged alone; an unused slot (id 0) is no attribute.
    bool anyFailure() const;
    bool anyWarning() const;
};

struct SMART_PARAM {
    bool valid = false;
    QString model;
    QString serialNumber;
    QString firmware;
    quint64 capacity = 0;
    quint8 ataVersion = 0;
    quint8 smartSupport = 0;
    quint8 offlineStatus = 0;
    quint8 selfTestStatus = 0;
    quint8 offlineCapabilities = 0;
    quint8 errorLogCapabilities = 0;
    quint8 shortSelfTestMinutes = 0;
    quint8 extendedSelfTestMinutes = 0;
    quint8 conveyanceSelfTestMinutes = 0;
    quint16 ataStandard = 0;
    quint32 offlineSeconds = 0;
    quint32 smartCapabilities = 0;
};

class PropertyItem;

// An attribute's normalized values, threshold, kind and failure state, as
// the description of its row: "Value 100, Worst 90, Threshold 36; Pre-fail,
// Always; Never failed".
QString smartAttributeText(const SMART_ATTR& attr);

// The tree of the S.M.A.R.T. view: parameters, then one row per attribute
// (its raw value, the rest in its description) under a group whose value is
// the disk's health. title is the root's title; without support only one row
// is added.
PropertyItem* smartPropertyTree(const QString& title, const QString& typeText, bool smartReady,
                                const SMART_PARAM& params, const SMART_ATTR_ARRAY& attributes);
