#pragma once

// How a task's jobs react to trouble: which lock, read and write errors are
// answered Ignore without asking, how many errors one record may collect and
// what reaching that limit does, and how often the storage kernel retries.
// Kept in the "error-handling" child of the tasks' "processing" element.

#include "IPublisher.h"
#include "Property.h"
#include "SettingsXml.h"

#include <QCoreApplication>

class ErrorFilter : public IPublisher, public IProperty, public IPersistenceXML {
    Q_DECLARE_TR_FUNCTIONS(ErrorFilter)
public:
    // What reaching the error limit does; any other value does nothing.
    enum AbortMode : qint32 { AbortTask = 0, TerminateRecord = 1 };

    ErrorFilter() { resetDefaults(); }

    // Reads the child "error-handling" of the element, then the command-line
    // overrides "retryattempts", "stopaftererrors" and "ignoreerrors".
    void loadXml(SettingsXmlElement element) override;
    void saveXml(SettingsXmlElement element, bool flush) override;
    void resetDefaults() override;

    PropertyItem* properties() override;
    void publishXml(XmlWriter& writer) const override;

    bool lockDisk;
    bool ignoreLock;
    bool ignoreRead;
    bool ignoreWrite;
    bool ignorePreceding;
    qint32 abortMode;
    quint8 retries;
    quint8 errorLimit;
    quint16 skip;
    quint16 timeout;
};
