#include "NameTags.h"

#include "ApplicationIdentity.h"
#include "SettingsXml.h"
#include "TextFunctions.h"

namespace {

const QString kUserGroup = QStringLiteral("User Defined");

NameTagGroups builtInGroups()
{
    NameTagGroups groups;
    groups.insert(QStringLiteral("General"),
                  {{QStringLiteral("{AppName}"), ApplicationIdentity::productName},
                   {QStringLiteral("{AppVersion}"), ApplicationIdentity::version},
                   {QStringLiteral("{ComputerID}"), QStringLiteral("1754621-874-R")},
                   {QStringLiteral("{OS}"), QStringLiteral("Windows 7")},
                   {QStringLiteral("{UniqueID}"), QStringLiteral("X9DAR654")}});
    groups.insert(QStringLiteral("Date and Time"),
                  {{QStringLiteral("{Date(YYYYMMDD)}"), QStringLiteral("20120824")},
                   {QStringLiteral("{Date(YYYY-MM-DD)}"), QStringLiteral("2012-08-24")},
                   {QStringLiteral("{Date(YYMMDD)}"), QStringLiteral("120824")},
                   {QStringLiteral("{Date(YYYY)}"), QStringLiteral("2012")},
                   {QStringLiteral("{Date(YY)}"), QStringLiteral("12")},
                   {QStringLiteral("{Date(Month)}"), QStringLiteral("August")},
                   {QStringLiteral("{Date(MM)}"), QStringLiteral("08")},
                   {QStringLiteral("{Date(DD)}"), QStringLiteral("24")},
                   {QStringLiteral("{Time(HHmmss)}"), QStringLiteral("184503")},
                   {QStringLiteral("{Time(HH-mm-ss)}"), QStringLiteral("18-45-03")},
                   {QStringLiteral("{Time(HH)}"), QStringLiteral("18")},
                   {QStringLiteral("{Time(mm)}"), QStringLiteral("45")},
                   {QStringLiteral("{Time(ss)}"), QStringLiteral("03")}});
    groups.insert(QStringLiteral("Device Attributes"),
                  {{QStringLiteral("{SerialNumber}"), QStringLiteral("9QG3NCKC")},
                   {QStringLiteral("{PlatformID}"), QStringLiteral("sdb")},
                   {QStringLiteral("{ProductID}"), QStringLiteral("ST3500630AS ATA Device")},
                   {QStringLiteral("{Type}"), QStringLiteral("Fixed Disk")},
                   {QStringLiteral("{Size}"), QStringLiteral("1.8Tb")},
                   {QStringLiteral("{Sectors}"), QStringLiteral("976773168")}});
    groups.insert(QStringLiteral("Processing"),
                  {{QStringLiteral("{Status}"), QStringLiteral("Success")},
                   {QStringLiteral("{DateStarted}"), QStringLiteral("23/10/2019")},
                   {QStringLiteral("{TimeStarted}"), QStringLiteral("08:43:39")},
                   {QStringLiteral("{TimeElapsed}"), QStringLiteral("01:51:27")},
                   {QStringLiteral("{StatusCode}"), QStringLiteral("3")},
                   {QStringLiteral("{ProcessType}"), QStringLiteral("Erase")},
                   {QStringLiteral("{ProcessedAs}"), QStringLiteral("Erased")}});
    groups.insert(QStringLiteral("Item Processing"),
                  {{QStringLiteral("{Range}"), QStringLiteral("0-43379 sectors")},
                   {QStringLiteral("{Sequence #}"), QStringLiteral("3")},
                   {QStringLiteral("{Sequence 0#}"), QStringLiteral("03")},
                   {QStringLiteral("{Sequence 00#}"), QStringLiteral("003")},
                   {QStringLiteral("{Sequence 000#}"), QStringLiteral("0003")}});
    return groups;
}

NameTagGroups& catalogue()
{
    static NameTagGroups groups = builtInGroups();
    return groups;
}

QList<NameTagInfo> userDefinedTags()
{
    QList<NameTagInfo> rows;
    SettingsXml* settings = SettingsXml::instance();
    if (!settings)
        return rows;
    for (const SettingsXmlElement& element : settings->rootChild(QStringLiteral("nametags")).children())
        rows.append({element.readString({QStringLiteral("name"), QStringLiteral("Undefined")}), element.text()});
    return rows;
}

// The date and time tags with their Qt formats.
const QList<QPair<QString, QString>>& dateTimeFormats()
{
    static const QList<QPair<QString, QString>> formats = {
        {QStringLiteral("{Date(YYYYMMDD)}"), QStringLiteral("yyyyMMdd")},
        {QStringLiteral("{Date(YYYY-MM-DD)}"), QStringLiteral("yyyy-MM-dd")},
        {QStringLiteral("{Date(YYMMDD)}"), QStringLiteral("yyMMdd")},
        {QStringLiteral("{Date(YYYY)}"), QStringLiteral("yyyy")},
        {QStringLiteral("{Date(YY)}"), QStringLiteral("yy")},
        {QStringLiteral("{Date(Month)}"), QStringLiteral("MMMM")},
        {QStringLiteral("{Date(MM)}"), QStringLiteral("MM")},
        {QStringLiteral("{Date(DD)}"), QStringLiteral("dd")},
        {QStringLiteral("{Time(HHmmss)}"), QStringLiteral("HHmmss")},
        {QStringLiteral("{Time(HH-mm-ss)}"), QStringLiteral("HH-mm-ss")},
        {QStringLiteral("{Time(HH)}"), QStringLiteral("HH")},
        {QStringLiteral("{Time(mm)}"), QStringLiteral("mm")},
        {QStringLiteral("{Time(ss)}"), QStringLiteral("ss")},
    };
    return formats;
}

}

const NameTagGroups& nameTagGroups()
{
    static bool userTagsLoaded = false;
    NameTagGroups& groups = catalogue();
    if (!userTagsLoaded) {
        userTagsLoaded = true;
        groups.insert(kUserGroup, userDefinedTags());
    }
    return groups;
}

QList<NameTagInfo> allNameTags()
{
    QList<NameTagInfo> rows;
    for (const QList<NameTagInfo>& group : catalogue())
        rows += group;
    return rows;
}

bool hasNameTags(const QString& text)
{
    return text.contains(QLatin1Char('{')) && text.indexOf(QLatin1Char('}')) > 0;
}

QString expandSequenceTags(const QString& pattern, quint16& counter)
{
    if (!hasNameTags(pattern) || !pattern.contains(QLatin1String("{Sequence")))
        return pattern;
    static const struct {
        const char* tag;
        int width;
    } forms[] = {{"{Sequence #}", 1}, {"{Sequence 0#}", 2}, {"{Sequence 00#}", 3}, {"{Sequence 000#}", 4}};
    QString text = pattern;
    for (const auto& form : forms) {
        const QString tag = QLatin1String(form.tag);
        if (!text.contains(tag))
            continue;
        text.replace(tag, QStringLiteral("%1").arg(counter, form.width, 10, QLatin1Char('0')));
        ++counter;
    }
    return text;
}

QString expandDateTimeTags(const QString& pattern, const QDateTime& when)
{
    if (!hasNameTags(pattern))
        return pattern;
    QString text = pattern;
    for (const auto& format : dateTimeFormats()) {
        if (text.contains(format.first))
            text.replace(format.first, when.toString(format.second));
    }
    return text;
}

QString expandTagPattern(const QHash<QString, QString>& tags, const QString& pattern, quint16& counter,
                         const QDateTime& when, bool clean)
{
    QString text = expandDateTimeTags(expandSequenceTags(pattern, counter), when);
    if (hasNameTags(text)) {
        for (auto it = tags.constBegin(); it != tags.constEnd(); ++it) {
            if (!it.key().isEmpty())
                text.replace(it.key(), safeTagValue(it.value()));
        }
    }
    text.replace(QStringLiteral("{UniqueID}"), uniqueShortTag());
    if (hasNameTags(text)) {
        for (const NameTagInfo& row : allNameTags()) {
            if (!row.tag.isEmpty())
                text.remove(row.tag);
        }
    }
    return clean ? sanitizeFileName(text) : text;
}

QString previewTagPattern(const QString& pattern)
{
    if (!pattern.contains(QLatin1Char('{')))
        return pattern;
    QString text = pattern;
    for (const NameTagInfo& row : allNameTags()) {
        if (!row.tag.isEmpty())
            text.replace(row.tag, row.sample);
    }
    return text;
}

QString safeTagValue(const QString& value)
{
    QString text;
    text.reserve(value.size());
    for (QChar c : value) {
        if (c.category() == QChar::Other_Control)
            continue;
        text += c == QLatin1Char('/') || c == QLatin1Char('\\') ? QLatin1Char('_') : c;
    }
    while (text.contains(QLatin1String("..")))
        text.replace(QLatin1String(".."), QLatin1String("."));
    // A lone "." would name the folder itself.
    if (text == QLatin1String("."))
        text = QStringLiteral("_");
    return text;
}
