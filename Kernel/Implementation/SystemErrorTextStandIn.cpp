// Stand-in for the platform services' system error text, so that the code
// texts link on their own. Delete this file once the platform services
// provide GetSystemErrorText.

#include <QString>

QString GetSystemErrorText(int code)
{
    return QStringLiteral("Error %1").arg(code);
}
