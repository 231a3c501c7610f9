#pragma once

// The $FILE_NAME value (66 fixed bytes: parent reference, four times, sizes,
// file attributes, name length and namespace; then the UTF-16 name), the name
// of a FILE record taken from it, and the name comparisons of NTFS.

#include <QVector>
#include <QtGlobal>

#include <cstddef>

namespace NtfsFileNameField {
constexpr size_t Parent = 0x00;
constexpr size_t Created = 0x08;
constexpr size_t Modified = 0x10;
constexpr size_t Changed = 0x18;
constexpr size_t Accessed = 0x20;
constexpr size_t Allocated = 0x28;
constexpr size_t DataSize = 0x30;
constexpr size_t Attributes = 0x38;
constexpr size_t NameLength = 0x40;
constexpr size_t Namespace = 0x41;
constexpr size_t Name = 0x42;
constexpr size_t FixedSize = 66;
constexpr quint32 DirectoryAttribute = 0x10000000;
}

enum NtfsNamespace : quint8 { NtfsPosix = 0, NtfsWin32 = 1, NtfsDos = 2, NtfsWin32AndDos = 3 };

struct NtfsFileName {
    quint8 fixed[NtfsFileNameField::FixedSize] = {};
    QVector<ushort> longName;
    QVector<ushort> shortName;
    // The record's own reference: sequence number << 48 | record number.
    quint64 reference = 0;
    // 0x10: the record is a directory.
    quint32 flags = 0;

    void Clear();
    quint64 ParentReference() const;
};

// The name of a FILE record (fixed up): the first unnamed $FILE_NAME, with its
// DOS twin when the first one is DOS-only. True when a long name was found.
bool NTFS_ReadFileName(const void* record, size_t recordSize, quint32 recordNumber, NtfsFileName* out);

// Unit by unit over the shorter length with ASCII letters folded to lower
// case, then by length: -1, 0 or 1.
int NTFS_CompareNames(const ushort* first, size_t firstLength, const ushort* second, size_t secondLength);
// The same against an 8-bit name; a unit with a high byte is above every 8-bit character.
int NTFS_CompareNameWithAscii(const ushort* name, size_t length, const char* ascii, size_t asciiLength);

// Zeroes the field and widens the text into it, as far as both go.
bool NTFS_AsciiToUnicode(ushort* field, size_t fieldBytes, const char* text, size_t textLength);
