/*
 * Reads a disk's S.M.A.R.T. states at set steps of progress and reports the watched attributes
 * that have failed. The settings supply the id list and the step; check() moves nextCheck forward,
 * so resetCheckPoint() must run before the same object follows another record.
 */
#include "filters/SmartFilter.h"

#include "Kernel/KernelTexts.h"
#include "SmartRulesCtrl.h"
#include "XmlWriter.h"

namespace {
const QString kElement = QStringLiteral("error-smart-filter");
}

// The rules list of the S.M.A.R.T. page starts from the same choice.
const QByteArray& SmartFilter::defaultSmartIds()
{
    return SmartRulesCtrl::defaultSmartIds();
}

void SmartFilter::resetDefaults()
{
    checkEvery = 10;
    preliminary = true;
    watchedIds = defaultSmartIds();
    nextCheck = 0;
}

void SmartFilter::loadXml(SettingsXmlElement element)
{
    const SettingsXmlElement e = element.child(kElement);
    watchedIds = e.hexTextToBytes();
    checkEvery = e.readInt({QStringLiteral("freq"), 10});
    preliminary = e.readBool({QStringLiteral("preliminary"), true});
}

void SmartFilter::saveXml(SettingsXmlElement element, bool flush)
{
    const SettingsXmlElement e = element.child(kElement);
    e.clear(true);
    e.setHexText(watchedIds);
    e.writeAttribute(QStringLiteral("freq"), checkEvery);
    e.writeAttribute(QStringLiteral("preliminary"), preliminary);
    if (flush)
        element.save();
}

void SmartFilter::publishXml(XmlWriter& writer) const
{
    writer.writeComment(QStringLiteral("SMART-based error filtering"));
    writer.writeStartElement(QStringLiteral("smart-filter"));
    writer.writeEndElement();
}

bool SmartFilter::check(int progress, const ISmartAttributeSource* disk)
{
    // Without a disk nextCheck stays where it is, so the check remains due. A due check that finds
    // nothing wrong still empties the old message.
    if (!disk || progress < nextCheck)
        return true;
    const QMap<int, SmartAttributeState> attributes = disk->smartAttributeStates();
    message.clear();
    bool fine = true;
    for (char byte : watchedIds) {
        // Where char is signed, id 197 is stored as -59; the cast restores it for the lookup.
        const int id = quint8(byte);
        const auto it = attributes.constFind(id);
        if (it == attributes.constEnd() || it->type != 0 || it->whenFailed == 0)
            continue;
        const QString name = QStringLiteral("[%1] %2").arg(QStringLiteral("%1").arg(id, 3, 10, QLatin1Char('0')),
                                                          GetSmartAttributeName(uint(id)));
        message += tr("SMART attribute '%1' is in failing state;").arg(name);
        fine = false;
    }
    // Steps from the due point, not from the progress: at 35 percent with nextCheck 10 it becomes
    // 20, and the next call checks again.
    nextCheck += checkEvery;
    return fine;
}
