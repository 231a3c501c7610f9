/*
 * Builds and switches the program's look from an XML theme document. The constructor fills the
 * palette with built-in colours and loads the document; no theme takes effect until applyTheme
 * reads the base theme and then the chosen one on top, joins their style sheets and sets them on
 * the application. readPalette walks the palette element and hands its values through the read
 * helpers to setColor, which ignores what it can't parse, so a missing or bad entry leaves the
 * earlier colour in place. m_revision rises with colour changes, for views that cache them.
 */
#include "Themes.h"

#include "ComponentInfo.h"
#include "Paths.h"
#include "SettingsXml.h"

#include "Kernel/KernelPlatform.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGraphicsDropShadowEffect>

#include <mutex>

// Resource registration lives outside any namespace: Q_INIT_RESOURCE needs it.
static void initThemeResources()
{
    Q_INIT_RESOURCE(themes);
}

static void initIconResources()
{
    Q_INIT_RESOURCE(icons);
}

void registerThemeResources()
{
    // The flag makes later calls do nothing, and a thread that calls during the first registration
    // waits until it is done.
    static std::once_flag once;
    std::call_once(once, initThemeResources);
}

void registerIconResources()
{
    static std::once_flag once;
    std::call_once(once, initIconResources);
}

namespace {

const QString kBaseTheme = QStringLiteral("Dark theme");

struct DefaultColor {
    const char* key;
    const char* value;
};

// The two arrays run in parallel: kSetDefaults[i] belongs to kSetNames[i]. setDefaults walks them
// with a fixed bound of 7, so a new name needs both a value and a larger bound.
const char* const kSetNames[] = {"black", "white", "gray", "red", "green", "blue", "orange"};
const char* const kSetDefaults[] = {"#000000", "#FFFFFF", "#C8C8C8", "#990000", "#008800", "#0033AA", "#E68C00"};

// Every colour the palette holds, with its built-in value (alpha first when
// eight digits are given).
const DefaultColor kDefaults[] = {
    {"ui/shadow", "#AAAAAA"},
    {"log/critical", "#990000"}, {"log/warning", "#C67000"}, {"log/success", "#008800"},
    {"log/system", "#00897B"}, {"log/advanced", "#336699"}, {"log/debug", "#0066CC"},
    {"log/station", "#004080"}, {"log/child", "#606060"},
    {"node/default", "#000000"}, {"node/critical", "#990000"}, {"node/warning", "#E68C00"},
    {"node/success", "#008800"}, {"node/ghost", "#C8C8C8"}, {"node/invalid", "#808080"},
    {"node/busy", "#0033AA"}, {"node/virtual", "#3F51B5"}, {"node/system", "#ff3333"},
    {"node/image", "#3F51B5"}, {"node/raid", "#003399"},
    {"device/default", "#DCDCDC"}, {"device/selected", "#DCDCDC"}, {"device/highlight", "#DCDCDC"},
    {"device/background", "#DCDCDC"},
    {"device/border/default", "#CDCDCD"}, {"device/border/selected", "#FFB428"}, {"device/border/highlight", "#CDCDCD"},
    {"device/body/default", "#FFFADC"}, {"device/body/selected", "#FADC96"}, {"device/body/highlight", "#FFFADC"},
    {"device/marker/default", "#A0A0A0"}, {"device/marker/selected", "#FFCC33"}, {"device/marker/highlight", "#A0A0A0"},
    {"partition/default", "#DCFFFFCC"}, {"partition/selected", "#F00"}, {"partition/highlight", "#F0F"},
    {"partition/body/default", "#FFFADC"}, {"partition/body/selected", "#FADC96"},
    {"partition/body/highlight", "#FFFADC"},
    {"partition/border/default", "#CDCDCD"}, {"partition/border/selected", "#FFB428"},
    {"partition/border/highlight", "#CDCDCD"},
    {"partition/unallocated", "#000000"}, {"partition/raw", "#646E64"}, {"partition/primary", "#0000D2"},
    {"partition/extended", "#00B400"},
    // No theme file changes these.
    {"partition/linked", "#FAF0B4"}, {"partition/simple", "#78A000"}, {"partition/span", "#780096"},
    {"partition/mirror", "#780000"}, {"partition/stripe", "#007878"}, {"partition/raid5", "#00DCC8"},
    {"partition/data-ldm", "#00D200"}, {"partition/system", "#780000"}, {"partition/detected", "#BE009600"},
    {"partition/virtual", "#A00000DC"}, {"partition/new", "#A0007800"}, {"partition/invalid", "#A0780000"},
    {"partition/not-ready", "#A0FAB400"}, {"partition/active", "#00FA00"},
    {"text/normal", "#333333"}, {"text/success", "#008800"}, {"text/warning", "#E68C00"},
    {"text/signaling", "#0033AA"}, {"text/critical", "#990000"}, {"text/disabled", "#C8C8C8"},
    {"text/controls", "#333333"},
    {"hex-view/text/default", "#000000"}, {"hex-view/text/header", "#0000BE"},
    {"hex-view/text/disabled", "#C8C8C8"}, {"hex-view/text/modified", "#FFC8C8"}, {"hex-view/text/link", "#0072BC"},
    {"hex-view/elements/background", "#FFFFFF"}, {"hex-view/elements/lines", "#B4B4B4"},
    {"hex-view/elements/grid", "#DCDCDC"}, {"hex-view/elements/watermark", "#FF877D"},
    {"hex-view/elements/background-selected", "#DCEBFF"},
    {"hex-view/cursor/foreground", "#FFFFFF"}, {"hex-view/cursor/background", "#0000FF"},
    {"hex-view/cursor/inactive", "#C3C3E6"},
    {"hex-view/bookmark/from", "#7CB5DF"}, {"hex-view/bookmark/to", "#D0F7FF"},
    {"hex-view/bookmark/border", "#002E54"}, {"hex-view/bookmark/corner", "#6D92AE"},
    {"hex-view/searched/foreground", "#A00000"}, {"hex-view/searched/background", "#F064C8"},
    {"hex-view/ghosted/foreground", "#A00000"}, {"hex-view/ghosted/background", "#F5F5F0"},
    {"hex-view/template-palette/item", "#437EAA"},
};

// Foreground first, then background, as in ColorPair. The position counts: the n-th item of a
// theme overrides the n-th pair.
const char* const kTemplateDefaults[][2] = {
    {"#DC2F32", "#FFEBEC"}, {"#329600", "#EBFFE1"}, {"#FFAF0F", "#FFFDE1"}, {"#D22DD2", "#FFF0FF"},
    {"#437EAA", "#EDF8FF"},
};

QStringList names(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* n : list)
        out << QLatin1String(n);
    return out;
}

// A colour text as Qt's name parser reads it; invalid for an empty or unknown one.
QColor parseColor(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QColor();
    return QColor(trimmed);
}

}

ThemePalette::ThemePalette()
{
    setDefaults();
    loadDocument();
}

// Built on the first call, so the resources and the theme document are loaded at that moment.
ThemePalette& ThemePalette::current()
{
    static ThemePalette palette;
    return palette;
}

// The palette keys get their colours here, before a theme is read; a key left out would stay
// invalid until a theme sets it.
void ThemePalette::setDefaults()
{
    ++m_revision;
    m_colors.clear();
    for (int i = 0; i < 7; ++i) {
        m_colors.insert(QStringLiteral("palette/") + QLatin1String(kSetNames[i]), QColor(kSetDefaults[i]));
        m_colors.insert(QStringLiteral("device-control/") + QLatin1String(kSetNames[i]), QColor(kSetDefaults[i]));
    }
    for (const DefaultColor& d : kDefaults)
        m_colors.insert(QLatin1String(d.key), QColor(QLatin1String(d.value)));
    m_templatePalette.clear();
    for (const auto& pair : kTemplateDefaults)
        m_templatePalette.append({QColor(pair[0]), QColor(pair[1])});
}

// Refreshes only the document and the list of names. Colours and style sheet stay as they are
// until applyTheme is called.
void ThemePalette::loadDocument()
{
    registerThemeResources();
    QString path = QStringLiteral(":/theme/defines");
    if (Framework::ComponentInfo::instance().hasFeatures(quint64(Framework::Features::ThemeFile))) {
        const QString file = QDir(moduleFolder()).filePath(QStringLiteral("themes.xml"));
        // With an empty module folder the path would be relative and could pick up a themes.xml
        // from the working directory.
        if (!moduleFolder().isEmpty() && QFile::exists(file))
            path = file;
    }
    m_document = loadXmlResource(path);
    m_themeNames.clear();
    const QDomElement application = m_document.documentElement().firstChildElement(QStringLiteral("application"));
    for (QDomElement theme = application.firstChildElement(QStringLiteral("theme")); !theme.isNull();
         theme = theme.nextSiblingElement(QStringLiteral("theme"))) {
        const QString name = theme.attribute(QStringLiteral("name"));
        // A theme without a name could not be told apart when choosing one, so it is not listed.
        if (!name.isEmpty())
            m_themeNames << name;
    }
}

// The comparison is case-sensitive and the first match wins. An unknown name gives a null element;
// its children and attributes are empty too, so the readers take nothing from it.
QDomElement ThemePalette::findTheme(const QString& name) const
{
    const QDomElement application = m_document.documentElement().firstChildElement(QStringLiteral("application"));
    for (QDomElement theme = application.firstChildElement(QStringLiteral("theme")); !theme.isNull();
         theme = theme.nextSiblingElement(QStringLiteral("theme"))) {
        if (theme.attribute(QStringLiteral("name")) == name)
            return theme;
    }
    return QDomElement();
}

// The base comes first in both parts: a colour the chosen theme leaves out keeps the base value,
// and in the joined sheet a later rule overrides an equally specific earlier one. A name that
// isn't listed falls back to the base theme, and themeName then reports the base, not the name
// asked for.
void ThemePalette::applyTheme(const QString& name)
{
    const QDomElement base = findTheme(kBaseTheme);
    QString sheet = readStyleSheets(base);
    readPalette(base.firstChildElement(QStringLiteral("palette")));
    if (m_themeNames.contains(name)) {
        const QDomElement chosen = findTheme(name);
        sheet += readStyleSheets(chosen);
        m_themeName = name;
        readPalette(chosen.firstChildElement(QStringLiteral("palette")));
    } else {
        m_themeName = kBaseTheme;
        // This second reading has an effect in readTriple: a triple without a highlight takes the
        // selected colour stored before, which is by now the base theme's own.
        readPalette(base.firstChildElement(QStringLiteral("palette")));
    }
    m_styleSheet = sheet;
    // The cast gives null when no QApplication exists, for example under a plain QCoreApplication;
    // palette and sheet text are then still stored.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        app->setStyleSheet(sheet);
}

QString ThemePalette::readStyleSheets(const QDomElement& theme) const
{
    QString text;
    const QDomElement styles = theme.firstChildElement(QStringLiteral("styles"));
    for (QDomElement sheet = styles.firstChildElement(QStringLiteral("stylesheet")); !sheet.isNull();
         sheet = sheet.nextSiblingElement(QStringLiteral("stylesheet"))) {
        QFile file(sheet.attribute(QStringLiteral("resource")));
        // A sheet that fails either test is skipped without a message, and the others are still
        // joined in document order.
        if (Platform::IsPlainFile(file.fileName()) && file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

// An absent attribute or element arrives here as an empty text, which parses as invalid, so the
// stored colour and the revision stay unchanged. A valid colour raises the revision even when it
// equals the old one.
void ThemePalette::setColor(const QString& key, const QString& text)
{
    const QColor colour = parseColor(text);
    if (colour.isValid()) {
        m_colors.insert(key, colour);
        ++m_revision;
    }
}

// Gray is not in this list, so both groups that use it keep the built-in #C8C8C8.
void ThemePalette::readColorSet(const QDomElement& element, const QString& group)
{
    readAttributes(element, group, names({"black", "white", "red", "green", "blue", "orange"}));
}

void ThemePalette::readAttributes(const QDomElement& element, const QString& group, const QStringList& list)
{
    if (element.isNull())
        return;
    for (const QString& name : list)
        setColor(group + QLatin1Char('/') + name, element.attribute(name));
}

// Takes each colour from the text of a child element, where readAttributes takes it from an
// attribute of the element itself. Both build the key as group, slash, name: "log" and "debug"
// give "log/debug".
void ThemePalette::readTexts(const QDomElement& element, const QString& group, const QStringList& list)
{
    if (element.isNull())
        return;
    for (const QString& name : list)
        setColor(group + QLatin1Char('/') + name, element.firstChildElement(name).text());
}

void ThemePalette::readTriple(const QDomElement& element, const QString& group)
{
    // This test does more than save work: without it a missing element would reach the branch
    // without a highlight and overwrite that colour with the selected one.
    if (element.isNull())
        return;
    // Must be read before selected is replaced. If selected was #FFB428 and the element brings
    // "#112233" for it but no highlight, highlight becomes #FFB428 and selected #112233.
    const QColor previousSelected = color(group + QStringLiteral("/selected"));
    setColor(group + QStringLiteral("/default"), element.attribute(QStringLiteral("default")));
    setColor(group + QStringLiteral("/selected"), element.attribute(QStringLiteral("selected")));
    if (element.hasAttribute(QStringLiteral("highlight"))) {
        setColor(group + QStringLiteral("/highlight"), element.attribute(QStringLiteral("highlight")));
    } else {
        m_colors.insert(group + QStringLiteral("/highlight"), previousSelected);
        // The insert bypasses setColor, so the revision has to be raised by hand.
        ++m_revision;
    }
}

void ThemePalette::readPalette(const QDomElement& palette)
{
    if (palette.isNull())
        return;
    readColorSet(palette, QStringLiteral("palette"));

    const QDomElement ui = palette.firstChildElement(QStringLiteral("ui"));
    if (!ui.isNull()) {
        setColor(QStringLiteral("ui/shadow"), ui.firstChildElement(QStringLiteral("shadow")).text());
        readTexts(ui.firstChildElement(QStringLiteral("log")), QStringLiteral("log"),
                  names({"critical", "warning", "success", "system", "advanced", "debug", "station", "child"}));
        const QDomElement node = ui.firstChildElement(QStringLiteral("node"));
        // The node element mixes both forms: default is an attribute, the other colours are child
        // elements.
        readAttributes(node, QStringLiteral("node"), names({"default"}));
        readTexts(node, QStringLiteral("node"),
                  names({"critical", "warning", "success", "ghost", "invalid", "busy", "virtual", "system", "image",
                         "raid"}));
    }

    const QDomElement control = palette.firstChildElement(QStringLiteral("device-control"));
    if (!control.isNull()) {
        readColorSet(control, QStringLiteral("device-control"));
        const QDomElement device = control.firstChildElement(QStringLiteral("device"));
        readTriple(device, QStringLiteral("device"));
        readAttributes(device, QStringLiteral("device"), names({"background"}));
        for (const char* part : {"border", "body", "marker"})
            readTriple(device.firstChildElement(QLatin1String(part)), QStringLiteral("device/") + QLatin1String(part));
        const QDomElement partition = control.firstChildElement(QStringLiteral("partition"));
        readTriple(partition, QStringLiteral("partition"));
        for (const char* part : {"body", "border"})
            readTriple(partition.firstChildElement(QLatin1String(part)),
                       QStringLiteral("partition/") + QLatin1String(part));
        readTexts(partition, QStringLiteral("partition"), names({"unallocated", "raw", "primary", "extended"}));
    }

    readTexts(palette.firstChildElement(QStringLiteral("text")), QStringLiteral("text"),
              names({"normal", "success", "warning", "signaling", "critical", "disabled", "controls"}));

    const QDomElement hex = palette.firstChildElement(QStringLiteral("hex-view"));
    // Its absence ends the method, so a section read below this line would be skipped for a theme
    // without hex-view.
    if (hex.isNull())
        return;
    const struct {
        const char* child;
        std::initializer_list<const char*> attributes;
    } hexGroups[] = {
        {"text", {"default", "header", "disabled", "modified", "link"}},
        {"elements", {"background", "lines", "grid", "watermark", "background-selected"}},
        {"cursor", {"foreground", "background", "inactive"}},
        {"bookmark", {"from", "to", "border", "corner"}},
        {"searched", {"foreground", "background"}},
        {"ghosted", {"foreground", "background"}},
    };
    for (const auto& group : hexGroups)
        readAttributes(hex.firstChildElement(QLatin1String(group.child)),
                       QStringLiteral("hex-view/") + QLatin1String(group.child), names(group.attributes));
    const QDomElement templates = hex.firstChildElement(QStringLiteral("template-palette"));
    readAttributes(templates, QStringLiteral("hex-view/template-palette"), names({"item"}));
    int index = 0;
    // Items match pairs by position. A sixth item on a list of five first appends black on white,
    // then overrides whichever colours it gives; an item with only a background keeps the pair's
    // foreground. Pairs past the last item stay as they were.
    for (QDomElement item = templates.firstChildElement(QStringLiteral("item")); !item.isNull();
         item = item.nextSiblingElement(QStringLiteral("item")), ++index) {
        if (index >= m_templatePalette.size())
            m_templatePalette.append({QColor(Qt::black), QColor(Qt::white)});
        // The reference is taken after the append, since growing the list could invalidate an
        // earlier one.
        ColorPair& pair = m_templatePalette[index];
        const QColor foreground = parseColor(item.attribute(QStringLiteral("foreground")));
        const QColor background = parseColor(item.attribute(QStringLiteral("background")));
        if (foreground.isValid())
            pair.first = foreground;
        if (background.isValid())
            pair.second = background;
    }
}

QGraphicsDropShadowEffect* createDropShadow(int xOffset, int yOffset, int blurRadius)
{
    auto* effect = new QGraphicsDropShadowEffect;
    effect->setOffset(xOffset, yOffset);
    effect->setBlurRadius(blurRadius);
    // The colour is set once, when the effect is made, so a later theme change does not reach
    // existing effects.
    effect->setColor(ThemePalette::current().shadowColor());
    return effect;
}
