#include "standins/CommandLine.h"

namespace CLI {

namespace {
Arguments* g_arguments = nullptr;
}

Arguments* Arguments::instance()
{
    return g_arguments;
}

void Arguments::setInstance(Arguments* arguments)
{
    g_arguments = arguments;
}

bool Arguments::boolOption(const QString& name, bool defaultValue) const
{
    if (!m_options.contains(name))
        return defaultValue;
    const QString value = m_options.value(name).toLower();
    if (value.isEmpty() || value == QLatin1String("true") || value == QLatin1String("1"))
        return true;
    if (value == QLatin1String("false") || value == QLatin1String("0"))
        return false;
    return defaultValue;
}

int Arguments::intOption(const QString& name, int defaultValue) const
{
    bool ok = false;
    const int value = m_options.value(name).toInt(&ok, 10);
    return ok ? value : defaultValue;
}

qulonglong Arguments::ullOption(const QString& name, qulonglong defaultValue) const
{
    bool ok = false;
    const qulonglong value = m_options.value(name).toULongLong(&ok, 10);
    return ok ? value : defaultValue;
}

QString Arguments::stringOption(const QString& name, const QString& defaultValue) const
{
    return m_options.contains(name) ? m_options.value(name) : defaultValue;
}

}
