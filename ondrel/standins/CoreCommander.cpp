#include "standins/CoreCommander.h"

#include "standins/HardwareInfo.h"

#include <QAction>
#include <QFile>
#include <QXmlStreamWriter>

namespace Core {

Commander::Commander()
{
    registerCommand({QStringLiteral("cmdOpen_Browser"), QStringLiteral(":/disk/view"), QString(), QString(), QString(),
                     tr("Browse"), tr("Browse the local computer.")});
    registerCommand({QStringLiteral("cmdDI_Mount"), QStringLiteral(":/data/add"), QString(), QString(), QString(),
                     tr("Mount Disk Image"), tr("Mount a disk image.")});
    registerCommand({QStringLiteral("cmdCheckUpdates"), QString(), QString(), QString(), QString(),
                     tr("Check for Updates"), tr("Check for a newer version.")});
    setUnavailable(QStringLiteral("cmdCheckUpdates"));
}

Commander::~Commander() = default;

bool Commander::saveHardwareInfo(int flags, const QString& fileName)
{
    QFile file(fileName);
    if (fileName.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QXmlStreamWriter writer(&file);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("hddinfo"));
    writer.writeTextElement(QStringLiteral("os"), SystemInfo().osProductName());
    writer.writeEndElement();
    writer.writeEndDocument();
    return file.error() == QFile::NoError;
}

QThread* Commander::triggerPopulate(NodeCore* drive, bool forced, bool unstoppable)
{
    return nullptr;
}

void Commander::triggerDiskImageMount()
{
    if (auto* sender = qobject_cast<QAction*>(this->sender()))
        sender->setData(QVariant());
    ++diskImageMounts;
}

}
