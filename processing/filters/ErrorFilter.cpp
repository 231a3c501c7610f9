/*
 * Holds the error-handling choices of a task and moves them between the settings XML, the command
 * line, a property list and a published XML description. Loading reads the stored values first and
 * then lets command-line switches replace some of them, so a later save writes the replaced values
 * too. The property list and the published form only read the fields, so they show whatever the
 * last reset or load left there.
 */
#include "filters/ErrorFilter.h"

#include "CommandLine.h"
#include "XmlWriter.h"

namespace {

const QString kElement = QStringLiteral("error-handling");
// Names the child element in both the settings and the published XML, so changing it alters both
// formats.
const QString kIgnore = QStringLiteral("ignore");

using Args = Framework::CLI::Arguments;

// Clamps before narrowing: 300 becomes 255 and -5 becomes 0, where a bare cast of 300 would wrap
// to 44.
quint8 byteOption(const QString& name, quint8 fallback)
{
    return quint8(qBound(0, Args::intOption(name, fallback), 255));
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

}

// The numbers and flags here repeat the fallbacks in loadXml; change both together, or a reset and
// a load from empty settings will differ.
void ErrorFilter::resetDefaults()
{
    lockDisk = false;
    ignoreLock = true;
    ignoreRead = true;
    ignoreWrite = true;
    ignorePreceding = true;
    abortMode = TerminateRecord;
    retries = 3;
    errorLimit = 10;
    skip = 512;
    timeout = 3000;
}

void ErrorFilter::loadXml(SettingsXmlElement element)
{
    const SettingsXmlElement e = element.child(kElement);
    abortMode = qint32(e.readUInt({QStringLiteral("abort"), 1}));
    retries = e.readUInt8({QStringLiteral("retries"), 3});
    errorLimit = e.readUInt8({QStringLiteral("limit"), 10});
    skip = e.readUInt16({QStringLiteral("skip"), 512});
    timeout = e.readUInt16({QStringLiteral("timeout"), 3000});
    lockDisk = e.readBool({QStringLiteral("lock-disk"), false});
    const SettingsXmlElement ignore = e.child(kIgnore);
    ignoreLock = ignore.readBool({QStringLiteral("lock"), true});
    ignoreRead = ignore.readBool({QStringLiteral("read"), true});
    ignoreWrite = ignore.readBool({QStringLiteral("write"), true});
    // saveXml writes this key with the same spelling; changing it on one side alone makes a stored
    // choice read back as true.
    ignorePreceding = ignore.readBool({QStringLiteral("prceding"), true});

    // The switches come after the XML reads because the value just loaded serves as their
    // fallback.
    if (Args::hasOption(QStringLiteral("retryattempts")))
        retries = byteOption(QStringLiteral("retryattempts"), retries);
    if (Args::hasOption(QStringLiteral("stopaftererrors")))
        errorLimit = byteOption(QStringLiteral("stopaftererrors"), errorLimit);
    if (Args::hasOption(QStringLiteral("ignoreerrors"))) {
        // One switch sets three flags, so the fallback is true only when all three are: with lock
        // and read true but write false it is false, and all three become false. ignorePreceding
        // keeps its loaded value.
        const bool all = Args::boolOption(QStringLiteral("ignoreerrors"), ignoreLock && ignoreRead && ignoreWrite);
        ignoreLock = ignoreRead = ignoreWrite = all;
    }
}

void ErrorFilter::saveXml(SettingsXmlElement element, bool flush)
{
    const SettingsXmlElement e = element.child(kElement);
    e.writeAttribute(QStringLiteral("abort"), abortMode);
    e.writeAttribute(QStringLiteral("retries"), uint(retries));
    e.writeAttribute(QStringLiteral("limit"), uint(errorLimit));
    e.writeAttribute(QStringLiteral("skip"), uint(skip));
    e.writeAttribute(QStringLiteral("timeout"), uint(timeout));
    e.writeAttribute(QStringLiteral("lock-disk"), lockDisk);
    const SettingsXmlElement ignore = e.child(kIgnore);
    ignore.writeAttribute(QStringLiteral("lock"), ignoreLock);
    ignore.writeAttribute(QStringLiteral("read"), ignoreRead);
    ignore.writeAttribute(QStringLiteral("write"), ignoreWrite);
    ignore.writeAttribute(QStringLiteral("prceding"), ignorePreceding);
    // Without flush the values are only set on the element, and saving is left to the caller.
    if (flush)
        element.save();
}

PropertyItem* ErrorFilter::properties()
{
    auto* root = new PropertyItem(tr("Error Handling Options"));
    root->addYesNo(tr("Use Disk Lock"), lockDisk, 1);
    root->addYesNo(tr("Ignore Lock Errors"), ignoreLock, 1);
    root->addYesNo(tr("Ignore Read Errors"), ignoreRead, 1);
    root->addYesNo(tr("Ignore Write Errors"), ignoreWrite, 1);
    // A mode other than the two tested shows as "Ignore", including an unknown number loaded from
    // the settings; publishXml falls back the same way.
    const QString abort = abortMode == AbortTask         ? tr("Yes")
                          : abortMode == TerminateRecord ? tr("One with failures")
                                                         : tr("Ignore");
    root->addItem(tr("Abort Group Execution"), abort);
    root->addItem(tr("Terminate After Number of Errors"), QString::number(errorLimit));
    root->addItem(tr("Read/Write Retry Attempts"), QString::number(retries));
    return root;
}

void ErrorFilter::publishXml(XmlWriter& writer) const
{
    writer.writeComment(QStringLiteral("Error handling attributes and settings"));
    writer.writeStartElement(QStringLiteral("errors"));
    writer.writeAttribute(QStringLiteral("locksource"), yesNo(lockDisk));
    writer.writeAttribute(QStringLiteral("retries"), QString::number(retries));
    writer.writeAttribute(QStringLiteral("errorLimit"), QString::number(errorLimit));
    writer.writeAttribute(QStringLiteral("skip"), QString::number(skip));
    writer.writeAttribute(QStringLiteral("timeout"), QString::number(timeout));
    const QString terminate = abortMode == AbortTask         ? QStringLiteral("all")
                              : abortMode == TerminateRecord ? QStringLiteral("disk")
                                                             : QStringLiteral("ignore");
    writer.writeAttribute(QStringLiteral("terminate"), terminate);
    // The attributes of "errors" must be written before this child opens; the two end calls below
    // close the child first, then "errors".
    writer.writeStartElement(kIgnore);
    writer.writeAttribute(QStringLiteral("lock"), yesNo(ignoreLock));
    writer.writeAttribute(QStringLiteral("read"), yesNo(ignoreRead));
    writer.writeAttribute(QStringLiteral("write"), yesNo(ignoreWrite));
    writer.writeEndElement();
    writer.writeEndElement();
}
