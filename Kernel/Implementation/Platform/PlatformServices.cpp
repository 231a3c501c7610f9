// Placeholder bodies; the platform services replace them.
#include "PlatformServices.h"

#include <QSysInfo>

namespace Platform {

QString GetWindowsVersionText()
{
    return QSysInfo::prettyProductName();
}

}
