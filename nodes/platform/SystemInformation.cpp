#include "SystemInformation.h"

#include "Property.h"
#include "XmlWriter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

namespace NodesPlatform {

namespace {
SystemInformation* g_information = nullptr;

QString tr(const char* text)
{
    return QCoreApplication::translate("NodeCore", text);
}

// Rows without a value are left out, and so is a group left empty. Without
// a group title the rows go into the parent itself.
void addRows(PropertyItem* parent, const QString& group, const QList<QPair<QString, QString>>& rows)
{
    PropertyItem* item = group.isEmpty() ? parent : nullptr;
    for (const auto& row : rows) {
        if (row.second.isEmpty())
            continue;
        if (!item)
            item = parent->addGroup(group);
        item->addItem(row.first, row.second);
    }
}
}

QString SystemInformation::fileText(const QString& path) const
{
    QFile file(m_root + QLatin1Char('/') + path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

QString SystemInformation::firmwareText(const char* name) const
{
    return fileText(QStringLiteral("sys/class/dmi/id/") + QLatin1String(name));
}

QString SystemInformation::osProductName() const
{
    QString release = fileText(QStringLiteral("etc/os-release"));
    if (release.isEmpty())
        release = fileText(QStringLiteral("usr/lib/os-release"));
    static const QRegularExpression pretty(QStringLiteral("^PRETTY_NAME=\"?([^\"\\n]*)\"?$"),
                                           QRegularExpression::MultilineOption);
    return pretty.match(release).captured(1);
}

PropertyItem* SystemInformation::systemProperties() const
{
    auto* root = new PropertyItem(tr("System Information"));
    const QString kernel = QStringLiteral("%1 %2").arg(fileText(QStringLiteral("proc/sys/kernel/ostype")),
                                                        fileText(QStringLiteral("proc/sys/kernel/osrelease")));
    addRows(root, QString(),
            {{tr("Operating System"), osProductName()},
             {tr("Kernel"), kernel.trimmed()},
             {tr("Computer Name"), fileText(QStringLiteral("proc/sys/kernel/hostname"))}});
    return root;
}

PropertyItem* SystemInformation::hardwareProperties() const
{
    auto* root = new PropertyItem(tr("Hardware Information"));
    const QString manufacturer = tr("Manufacturer"), product = tr("Product"), version = tr("Version"),
                  serial = tr("Serial Number");
    addRows(root, tr("BIOS"),
            {{manufacturer, firmwareText("bios_vendor")},
             {version, firmwareText("bios_version")},
             {tr("Date"), firmwareText("bios_date")}});
    addRows(root, tr("System"),
            {{manufacturer, firmwareText("sys_vendor")},
             {product, firmwareText("product_name")},
             {version, firmwareText("product_version")},
             {serial, biosSerialNumber()}});
    addRows(root, tr("Motherboard"),
            {{manufacturer, firmwareText("board_vendor")},
             {product, firmwareText("board_name")},
             {version, firmwareText("board_version")},
             {serial, boardSerialNumber()}});

    const QString cpuinfo = fileText(QStringLiteral("proc/cpuinfo"));
    static const QRegularExpression model(QStringLiteral("^model name\\s*:\\s*(.*)$"),
                                          QRegularExpression::MultilineOption);
    static const QRegularExpression processor(QStringLiteral("^processor\\s*:"), QRegularExpression::MultilineOption);
    int threads = 0;
    for (auto it = processor.globalMatch(cpuinfo); it.hasNext(); it.next())
        ++threads;
    addRows(root, tr("Processor"),
            {{tr("Name"), model.match(cpuinfo).captured(1).trimmed()},
             {tr("Logical Processors"), threads ? QString::number(threads) : QString()}});

    static const QRegularExpression total(QStringLiteral("^MemTotal:\\s*(\\d+)\\s*kB"),
                                          QRegularExpression::MultilineOption);
    const QString kilobytes = total.match(fileText(QStringLiteral("proc/meminfo"))).captured(1);
    addRows(root, tr("Memory"),
            {{tr("Total"), kilobytes.isEmpty() ? QString() : tr("%1 MB").arg(kilobytes.toULongLong() / 1024)}});
    return root;
}

void SystemInformation::saveHardwareInfo(QIODevice& file) const
{
    XmlWriter writer(&file, 0);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("hardware-info"));
    writer.writeAttribute(QStringLiteral("created"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    for (PropertyItem* tree : {systemProperties(), hardwareProperties()}) {
        tree->publishXml(writer);
        delete tree;
    }
    writer.writeEndElement();
    writer.writeEndDocument();
}

SystemInformation& systemInformation()
{
    static SystemInformation system;
    return g_information ? *g_information : system;
}

void setSystemInformation(SystemInformation* information)
{
    g_information = information;
}

}
