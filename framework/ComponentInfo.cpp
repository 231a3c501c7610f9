#include "ComponentInfo.h"

#include <QCoreApplication>

namespace Framework {

ComponentInfo::ComponentInfo() : FeaturedComponentT(QStringLiteral("help"), 0x0040100004B03036ull) {}

QString ComponentInfo::name() const
{
    return QStringLiteral("Varnu Application Framework");
}

QString ComponentInfo::version() const
{
    return QStringLiteral("4.5 gen.3");
}

ComponentInfo& ComponentInfo::instance()
{
    static ComponentInfo info;
    return info;
}

}

namespace HexEditor {

// 0x8000 with 0x0001 offers the partition-style entries: the partition-table
// editor among them is built; the others stay listed as not available.
ComponentInfo::ComponentInfo() : FeaturedComponentT(QStringLiteral("hex-viewer"), 0xF0FF) {}

QString ComponentInfo::name() const
{
    return hasFeatures(quint16(Features::Edit)) ? QCoreApplication::translate("QObject", "Ondrel")
                                                : QCoreApplication::translate("QObject", "Pellicor");
}

QString ComponentInfo::version() const
{
    return QStringLiteral("8.9");
}

ComponentInfo& ComponentInfo::instance()
{
    static ComponentInfo info;
    return info;
}

}
