#pragma once

// A file's properties: two parallel lists, names and values, filled by the
// properties readers of the file-type parsers. Names are unique when compared
// trimmed and without case; the first value added under a name stays.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

// The shared vocabulary of property names. "File Name" and "Created" also
// name and date a file found by its signature.
enum class FileProperty {
    Album, Annotation, Artist, AspectRatio, Author, AuxiliaryDate1, AuxiliaryDate2, AuxiliaryDate3,
    CameraFirmware, CameraModel, CameraNumber, CameraSerial, Categories, CodePage, Comments, Company,
    Composer, Conductor, ContentStatus, ContentType, Copyright, Created, Modified, OriginalDate,
    LastPrinted, LastRead, LastSaved, Description, Document, Duration, EditingTime, FileName,
    FileRecordInMft, FileSize, FormattedDateTime, Generator, Genre, GroupDescription, Height, HostComputer,
    InstrumentName, Language, Manager, Manufacturer, Model, Name, PageName, CreatedBy,
    LastSavedBy, PresentationFormat, ProgramName, Publisher, RecordDateTime, ReelNumber, ReelTodTimeCode, Revision,
    OriginalShootDateTime, Software, StartEdgeCode, StartTimeCode, Stereo, StorageModel, StorageName, StorageSerial,
    StorageSize, Subject, Subtitle, Tags, Template, Title, Track, Vendor,
    Version, Width, Year,
    Count
};

// One text per name, made once and shared by every thread.
const QString& FilePropertyName(FileProperty property);
const QStringList& FilePropertyNames();

// Adds value under the trimmed name unless the name is blank, the value is
// null (nothing, a null string, an invalid date) or the list already holds
// the name in any case.
void AddFileProperty(QStringList* names, const QString& name, QVector<QVariant>* values, const QVariant& value);
inline void AddFileProperty(QStringList* names, FileProperty name, QVector<QVariant>* values, const QVariant& value)
{
    AddFileProperty(names, FilePropertyName(name), values, value);
}
