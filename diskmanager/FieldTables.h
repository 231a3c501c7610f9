#pragma once

// The fields of the boot records and superblocks the disk manager shows, one
// table per file-system family, and the fields of one MBR partition entry.
// The editors lay records out by these tables and never decode on their own.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace DiskManager {

struct FieldDescriptor {
    int offset = 0;
    quint16 size = 0;
    QString name;
    // How the value is shown: 2-6 integers, 7/8 text, 14 raw hexadecimal,
    // 20 a 32-bit value in hexadecimal, 23 an HFS+ date, 24 a Unix time.
    int typeCode = 0;
    bool readOnly = false;
};

enum class ByteOrder { Little, Big };

// Integer fields are loaded as numbers; the others as bytes in stored order.
bool isIntegerCode(int typeCode);
// The editors show these as hexadecimal pairs from the start.
bool isHexCode(int typeCode);

// The tables under their FileSystemKind (7, 8, 9, 10, 13, 14, 15, 16, 17,
// 21, 22); the three Ext keys are consecutive parts of one superblock.
const QHash<int, QList<FieldDescriptor>>& bootRecordFields();
// The fields of a volume of that kind (Ext3 and Ext4 take the parts before
// theirs too); empty when the kind has no table.
QList<FieldDescriptor> volumeFields(int fileSystemKind);
// XFS and HFS+ store their numbers big-endian; every other family little.
ByteOrder byteOrderOf(int fileSystemKind);

// One 16-byte MBR partition entry; offsets relative to the entry. The two
// CHS words appear twice each (sector, then cylinder).
const QList<FieldDescriptor>& mbrEntryFields();

// An integer field's value in the family's byte order; fields wider than
// eight bytes give their first eight.
quint64 fieldValue(const QByteArray& record, const FieldDescriptor& field, ByteOrder order);
// Stores an integer field's value in the family's byte order; false when the
// field lies outside the record.
bool storeFieldValue(QByteArray& record, const FieldDescriptor& field, ByteOrder order, quint64 value);
// A text field up to its first NUL, trailing blanks kept.
QString fieldText(const QByteArray& record, const FieldDescriptor& field);
// The field of that name (the first with it); null when none.
const FieldDescriptor* findField(const QList<FieldDescriptor>& fields, const QString& name);

// Why a field's value cannot stand in a record of the family (its checker
// refuses the volume); empty when the value can. The value's bytes are the
// field's as stored.
QString fieldValueError(int fileSystemKind, const FieldDescriptor& field, const QByteArray& value);

// The CHS pair of an MBR entry: sector in bits 0-5 of the first byte,
// cylinder bits 8-9 in its bits 6-7 and bits 0-7 in the second byte.
quint16 chsCylinder(quint16 word);
quint16 chsSector(quint16 word);
quint16 packChs(quint16 cylinder, quint16 sector);

}
