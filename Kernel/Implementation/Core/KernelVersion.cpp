#include "cRoot.h"

QString GetKernelVersion()
{
    return QStringLiteral("15.01.17");
}

bool IsEqualNoCase(const char* name, const char* data, quint32 length)
{
    if (!name && !data)
        return true;
    if (!name || !data)
        return false;
    bool ended = false;
    for (quint32 i = 0; i < length; ++i) {
        // Past the name's terminator its zero stands for every further position.
        char n = ended ? 0 : name[i];
        if (n == 0)
            ended = true;
        if ((data[i] | 0x20) != (n | 0x20))
            return false;
    }
    return true;
}
