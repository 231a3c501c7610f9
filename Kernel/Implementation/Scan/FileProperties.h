#pragma once

// The properties functions of the parser rows: each reads one file through a
// FileTypesBase (offset 0 is the file's first byte), adds what its format
// stores about the file and keeps no state. The table of rows and functions
// is BuiltInPropertiesFunction; GetFileTypeProperties (FileTypes.h) runs them.

#include "FileTypes.h"
#include "Structures/FilePropertyList.h"
#include "Structures/MetadataReaders.h"

using PropertiesReader = void (*)(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values);

// The row's properties function; null for a row without one (or past the rows).
PropertiesReader BuiltInPropertiesFunction(unsigned row);

// A part of a file read as a file of its own: offset 0 is the window's start,
// and a read that passes the window's end is refused with failed set.
class FileTypesWindowReader : public FileTypesBase {
public:
    FileTypesWindowReader(FileTypesBase* inner, quint64 offset, quint64 length)
        : m_inner(inner), m_offset(offset), m_length(length)
    {
    }
    bool Read(quint64 offset, quint32 length, char* buffer, bool* failed) override;

private:
    FileTypesBase* m_inner;
    quint64 m_offset;
    quint64 m_length;
};

// Bytes at an offset of the file: false when the read failed or gave nothing
// usable (failed set), so a function can stop or skip alike.
bool ReadProperty(FileTypesBase* reader, quint64 offset, quint32 length, void* buffer);

// ---- Per family ----
// Images and camera raw files.
void Properties_BMP(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values);
void Properties_GIF(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values);
void Properties_PCX(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values);
void Properties_PSD(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values);
void Properties_JPG(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values);
void Properties_TIF(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values);
void Properties_RAF(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values);
void Properties_MRW(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values);
void Properties_CRW(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values);
void Properties_X3F(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values);
void Properties_R3D(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values);
// Audio and video.
void Properties_MP3(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values);
void Properties_OGG(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values);
void Properties_FLA(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values);
void Properties_APE(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values);
void Properties_AIF(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values);
void Properties_SND(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values);
void Properties_MID(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values);
void Properties_RMF(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values);
void Properties_ASF(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values);
void Properties_MOV(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values);
void Properties_FLV(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values);
void Properties_FBR(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values);
// Documents.
void Properties_PDF(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values);

// Documents, e-books, file-system records and virtual disks.
void Properties_OLE(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values);
void Properties_ZIP(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values);
void Properties_MOB(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values);
void Properties_DJV(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values);
void Properties_NTF(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values);
void Properties_VHD(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values);
void Properties_VDI(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values);
