/*
 * Holds the texts of the property vocabulary and adds entries to a file's property lists. An enum
 * value is the index of its text; the table is turned once into a QStringList and then served by
 * reference. AddFileProperty touches no shared state, only the caller's two lists.
 */
#include "FilePropertyList.h"

namespace {

// The order must follow FileProperty entry by entry: the assert below compares the counts only, so
// two swapped texts would still build.
const char* const kNames[] = {
    "Album", "Annotation", "Artist", "Aspect Ratio", "Author", "Auxiliary Date #1", "Auxiliary Date #2",
    "Auxiliary Date #3", "Camera Firmware", "Camera Model", "Camera Number", "Camera Serial", "Categories",
    "Code Page", "Comments", "Company", "Composer", "Conductor", "Content Status", "Content Type", "Copyright",
    "Created", "Modified", "Original Date", "Last Printed", "Last Read", "Last Saved", "Description", "Document",
    "Duration", "Editing Time", "File Name", "File Record in $MFT", "File Size", "Formatted Date/Time",
    "Generator", "Genre", "Group Description", "Height", "Host Computer", "Instrument Name", "Language",
    "Manager", "Manufacturer", "Model", "Name", "Page Name", "Created by", "Last Saved by",
    "Presentation Format", "Program Name", "Publisher", "Record Date/Time", "Reel Number", "Reel ToD TimeCode",
    "Revision", "Original Shoot Date/Time", "Software", "Start EdgeCode", "Start TimeCode", "Stereo",
    "Storage Model", "Storage Name", "Storage Serial", "Storage Size", "Subject", "Subtitle", "Tags", "Template",
    "Title", "Track", "Vendor", "Version", "Width", "Year",
};
static_assert(sizeof(kNames) / sizeof(kNames[0]) == size_t(FileProperty::Count), "one text per property name");

} // namespace

const QStringList& FilePropertyNames()
{
    static const QStringList names = [] {
        QStringList list;
        for (const char* name : kNames)
            list.append(QString::fromLatin1(name));
        return list;
    }();
    return names;
}

const QString& FilePropertyName(FileProperty property)
{
    // Values out of range, Count among them, get a reference to this empty string, which outlives
    // the call.
    static const QString none;
    const int at = int(property);
    return at >= 0 && at < int(FileProperty::Count) ? FilePropertyNames().at(at) : none;
}

void AddFileProperty(QStringList* names, const QString& name, QVector<QVariant>* values, const QVariant& value)
{
    if (!names || !values)
        return;
    const QString trimmed = name.trimmed();
    // A null QVariant here also covers a null string and an invalid date or time.
    if (trimmed.isEmpty() || !value.isValid() || value.isNull())
        return;
    for (const QString& existing : *names)
        if (existing.compare(trimmed, Qt::CaseInsensitive) == 0)
            return;
    // Both appends come after the last early return, so index i in one list keeps matching index i
    // in the other.
    names->append(trimmed);
    values->append(value);
}
