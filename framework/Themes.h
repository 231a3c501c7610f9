#pragma once

// The program's look: a theme document lists themes, each with style sheets
// for the whole application and a palette of named colours that custom-drawn
// views read. The "Dark theme" entry is always applied first as the base.

#include <QColor>
#include <QDomDocument>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

class QGraphicsDropShadowEffect;

// Make the compiled-in resource sets available; both are safe to call again.
void registerThemeResources();
void registerIconResources();

class ThemePalette {
public:
    using ColorPair = QPair<QColor, QColor>; // foreground, background

    ThemePalette();

    // The process-wide palette the application and its views share.
    static ThemePalette& current();

    // Reads "themes.xml" beside the program when the frame's feature word
    // allows it, else the built-in document, and lists its themes.
    void loadDocument();
    void applyTheme(const QString& name);
    QDomElement findTheme(const QString& name) const;

    const QStringList& themeNames() const { return m_themeNames; }
    QString themeName() const { return m_themeName; }
    const QDomDocument& document() const { return m_document; }
    // The style sheet text the last applyTheme set.
    QString styleSheet() const { return m_styleSheet; }

    // A colour by its place in the palette, e.g. "palette/red", "ui/shadow",
    // "log/critical", "node/default", "device/border/selected",
    // "partition/primary", "text/normal", "hex-view/cursor/background".
    // Invalid for an unknown key.
    QColor color(const QString& key) const { return m_colors.value(key); }
    QColor logColor(const QString& name) const { return color(QStringLiteral("log/") + name); }
    QColor shadowColor() const { return color(QStringLiteral("ui/shadow")); }
    // The structure template colours of the hex view; never shrinks.
    const QList<ColorPair>& templatePalette() const { return m_templatePalette; }
    QStringList colorKeys() const { return m_colors.keys(); }
    // Goes up whenever a colour may have changed: views that keep parsed
    // colours read them again when it moves.
    quint64 revision() const { return m_revision; }

private:
    void setDefaults();
    QString readStyleSheets(const QDomElement& theme) const;
    void readPalette(const QDomElement& palette);
    void readColorSet(const QDomElement& element, const QString& group);
    void readTexts(const QDomElement& element, const QString& group, const QStringList& names);
    void readAttributes(const QDomElement& element, const QString& group, const QStringList& names);
    void readTriple(const QDomElement& element, const QString& group);
    void setColor(const QString& key, const QString& text);

    QMap<QString, QColor> m_colors;
    quint64 m_revision = 0;
    QList<ColorPair> m_templatePalette;
    QStringList m_themeNames;
    QString m_themeName;
    QDomDocument m_document;
    QString m_styleSheet;
};

// A drop shadow in the current theme's shadow colour; the widget it is set on
// takes ownership.
QGraphicsDropShadowEffect* createDropShadow(int xOffset, int yOffset, int blurRadius);
