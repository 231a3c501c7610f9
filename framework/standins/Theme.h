#pragma once

// Stands in for the theme palette until themes exist: fixed colours of the
// log group and a theme name that is only remembered.

#include <QColor>
#include <QString>

class ThemePalette {
public:
    // Colour of the log group by name ("critical", "warning", "success",
    // "system", "advanced", "debug", "station", "child"); invalid when unknown.
    QColor logColor(const QString& name) const;
    void applyTheme(const QString& name) { m_name = name; }
    QString themeName() const { return m_name; }

    static ThemePalette& current();

private:
    QString m_name;
};
