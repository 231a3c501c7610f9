/*
 * Maps log group names to fixed colours and hands out the one palette shared through current().
 */
#include "standins/Theme.h"

QColor ThemePalette::logColor(const QString& name) const
{
    // Names are compared case-sensitively.
    if (name == QLatin1String("critical")) return QColor(0xE0, 0x40, 0x40);
    if (name == QLatin1String("warning")) return QColor(0xE0, 0xA0, 0x20);
    if (name == QLatin1String("success")) return QColor(0x40, 0xB0, 0x40);
    if (name == QLatin1String("system")) return QColor(0x60, 0x90, 0xD0);
    if (name == QLatin1String("advanced")) return QColor(0x90, 0x70, 0xC0);
    if (name == QLatin1String("debug")) return QColor(0x80, 0x80, 0x80);
    if (name == QLatin1String("station")) return QColor(0x30, 0xA0, 0xA0);
    if (name == QLatin1String("child")) return QColor(0xA0, 0xA0, 0xA0);
    return QColor();
}

ThemePalette& ThemePalette::current()
{
    // Built on the first call and kept until exit, so a theme name set by one caller is seen by
    // the others.
    static ThemePalette palette;
    return palette;
}
