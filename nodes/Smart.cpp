#include "Smart.h"

#include "Kernel/KernelHelpers.h"
#include "Kernel/KernelTexts.h"
#include "Property.h"
#include "TextFunctions.h"

#include <QCoreApplication>

namespace {
QString tr(const char* text)
{
    return QCoreApplication::translate("NodeCore", text);
}

template <typename T>
T valueAt(const QVector<T>& values, int index)
{
    return index < values.size() ? values.at(index) : T(0);
}
}

bool SMART_ATTR::failureRuleHolds() const
{
    return id != 0 && type == 0 && whenFailed != 0;
}

bool SMART_ATTR::warningRuleHolds() const
{
    if (id == 0)
        return false;
    if (type == 1 && whenFailed != 0)
        return true;
    switch (id) {
    case 5: case 10: case 196: case 197: case 198:
        return rawValue != 0;
    default:
        return false;
    }
}

SMART_ATTR SMART_ATTR_ARRAY::at(int index) const
{
    SMART_ATTR attr;
    attr.id = valueAt(ids, index);
    attr.value = valueAt(values, index);
    attr.worst = valueAt(worsts, index);
    attr.threshold = valueAt(thresholds, index);
    attr.type = valueAt(types, index);
    attr.updated = valueAt(updated, index);
    attr.whenFailed = valueAt(whenFailed, index);
    attr.rawValue = valueAt(rawValues, index);
    return attr;
}

QMap<quint8, SMART_ATTR> SMART_ATTR_ARRAY::toMap() const
{
    QMap<quint8, SMART_ATTR> map;
    for (int i = 0; i < count(); ++i)
        map.insert(ids.at(i), at(i));
    return map;
}

bool SMART_ATTR_ARRAY::anyFailure() const
{
    for (int i = 0; i < count(); ++i) {
        if (at(i).failureRuleHolds())
            return true;
    }
    return false;
}

bool SMART_ATTR_ARRAY::anyWarning() const
{
    for (int i = 0; i < count(); ++i) {
        if (at(i).warningRuleHolds())
            return true;
    }
    return false;
}

QString smartAttributeText(const SMART_ATTR& attr)
{
    const QString when = attr.whenFailed == 2   ? tr("Failing now")
                         : attr.whenFailed == 1 ? tr("Failed in the past")
                                                : tr("Never failed");
    return tr("Value %1, Worst %2, Threshold %3; %4, %5; %6")
        .arg(attr.value)
        .arg(attr.worst)
        .arg(attr.threshold)
        .arg(attr.type == 1 ? tr("Old-age") : tr("Pre-fail"), attr.updated == 1 ? tr("Offline") : tr("Always"), when);
}

PropertyItem* smartPropertyTree(const QString& title, const QString& typeText, bool smartReady,
                                const SMART_PARAM& params, const SMART_ATTR_ARRAY& attributes)
{
    auto* root = new PropertyItem(title, PropertyItem::Normal);
    if (!smartReady) {
        root->addGroup(tr("S.M.A.R.T. is not supported"));
        return root;
    }
    if (!params.valid) {
        root->addItem(tr("SMART Parameters"), tr("Not supported"), PropertyItem::Critical);
        return root;
    }
    PropertyItem* group = root->addGroup(QStringLiteral("%1").arg(typeText));
    const auto number = [](quint64 value) { return QString::number(value); };
    group->addItem(tr("Device Model"), params.model);
    group->addItem(tr("Serial Number"), params.serialNumber);
    group->addItem(tr("Firmware Version"), params.firmware);
    group->addItem(tr("Capacity"),
                   QStringLiteral("%1 (%2)").arg(FormatSize(params.capacity), formatBytes(params.capacity)));
    group->addItem(tr("ATA Version"), number(params.ataVersion));
    group->addItem(tr("ATA Standard"), GetAtaVersionName(params.ataStandard));
    group->addItem(tr("SMART Support"), number(params.smartSupport),
                   tr("Self-Monitoring, Analysis and Reporting Technology Support"), PropertyItem::Success);
    group->addItem(tr("Off-line Data Collection Status"), number(params.offlineStatus));
    group->addItem(tr("Self-test Execution Status"), number(params.selfTestStatus));
    group->addItem(tr("Time Off-line Data Collection, sec"), number(params.offlineSeconds),
                   tr("Total time to complete Off-Line data collection"), PropertyItem::Normal);
    group->addItem(tr("Off-line Data Collection Capabilities"), number(params.offlineCapabilities));
    group->addItem(tr("SMART Capabilities"), number(params.smartCapabilities));
    group->addItem(tr("Error Logging Capabilities"), number(params.errorLogCapabilities));
    group->addItem(tr("Short Self-test Time, min"), number(params.shortSelfTestMinutes),
                   tr("Short self-test routine recommended polling time"), PropertyItem::Normal);
    group->addItem(tr("Extended Self-test Time, min"), number(params.extendedSelfTestMinutes),
                   tr("Extended self-test routine recommended polling time"), PropertyItem::Normal);

    PropertyItem* rows = root->addGroup(tr("Attributes"));
    if (!attributes.valid) {
        rows->addItem(tr("Reading Attributes"), tr("Error"), PropertyItem::Critical);
        return root;
    }
    // The disk's health at a glance on the group's own row.
    if (attributes.anyFailure()) {
        rows->value = tr("Failing");
        rows->style = PropertyItem::Critical;
    } else if (attributes.anyWarning()) {
        rows->value = tr("Warning");
        rows->style = PropertyItem::Warning;
    } else {
        rows->value = tr("Good");
        rows->style = PropertyItem::Success;
    }
    const QMap<quint8, SMART_ATTR> map = attributes.toMap();
    for (const SMART_ATTR& attr : map) {
        const int style = attr.failureRuleHolds()   ? PropertyItem::Critical
                          : attr.warningRuleHolds() ? PropertyItem::Warning
                                                    : PropertyItem::Normal;
        rows->addItem(QStringLiteral("[%1] %2").arg(attr.id, 3, 10, QLatin1Char('0')).arg(GetSmartAttributeName(attr.id)),
                      QString::number(attr.rawValue), smartAttributeText(attr), style);
    }
    return root;
}
