// The stream forms of the found-superblock record and of a geometry's head:
// little-endian values, packed.

#include "ExtScanRecord.h"

#include "Core/CStateStream.h"

namespace {

// The first byte of every geometry head. Ext234_LoadGeometryHead refuses any other value, so a
// changed layout needs a new number here.
constexpr quint8 kGeometryForm = 2;
// One form byte, four version bytes and four flag bytes: 1 + 4 + 4 = 9.
constexpr int kGeometryHeadSize = 9;
// Four 8-byte values at offsets 0, 8, 16 and 24, then the validity byte at 32.
constexpr int kDescriptorSize = 33;
// 16 label bytes, a terminator and one spare.
constexpr quint16 kMaxLabelBytes = 18;

// The width must not exceed the 8 bytes of the field; the callers use 1, 2, 4 and 8.
bool PutValue(CStateStream* stream, quint64 value, int bytes)
{
    char field[8];
    StateBytes::Put(field, value, bytes);
    return stream->Write(quint32(bytes), field);
}

// The target keeps its old value when the read fails.
bool GetValue(CStateStream* stream, quint64* value, int bytes)
{
    char field[8];
    if (!stream->Read(quint32(bytes), field))
        return false;
    *value = StateBytes::Get(field, bytes);
    return true;
}

} // namespace

bool Ext234_SaveGeometryHead(const ExtGeometry& geometry, CStateStream* stream)
{
    char head[kGeometryHeadSize];
    head[0] = char(kGeometryForm);
    StateBytes::Put(head + 1, quint32(geometry.version), 4);
    head[5] = geometry.dynamic ? 1 : 0;
    head[6] = geometry.is64Bit ? 1 : 0;
    head[7] = geometry.fileTypes ? 1 : 0;
    head[8] = geometry.sparseSuper ? 1 : 0;
    return stream->Write(sizeof head, head);
}

// Sets five fields and leaves the rest of the geometry as the caller passed it, so
// CVolumeExt234::LoadFromStream, which passes a copy of m_geometry, keeps its block size. Nothing
// is changed when the read or the form check fails.
bool Ext234_LoadGeometryHead(ExtGeometry& geometry, CStateStream* stream)
{
    char head[kGeometryHeadSize];
    if (!stream->Read(sizeof head, head) || quint8(head[0]) != kGeometryForm)
        return false;
    // The cast brings a negative version back: -1 is stored as 0xFFFFFFFF and returns as -1.
    geometry.version = qint32(StateBytes::Get(head + 1, 4));
    geometry.dynamic = head[5] != 0;
    geometry.is64Bit = head[6] != 0;
    geometry.fileTypes = head[7] != 0;
    geometry.sparseSuper = head[8] != 0;
    return true;
}

bool Ext234_SaveScanRecord(const ExtScanRecord& record, CStateStream* stream)
{
    // The cap fits the two-byte length field, and the same number counts the label bytes written.
    const quint16 labelLength = quint16(qMin(record.label.size(), 0xFFFF));
    char descriptor[kDescriptorSize];
    StateBytes::Put(descriptor, record.descriptor.blockBitmap, 8);
    StateBytes::Put(descriptor + 8, record.descriptor.inodeBitmap, 8);
    StateBytes::Put(descriptor + 16, record.descriptor.inodeTable, 8);
    StateBytes::Put(descriptor + 24, record.descriptor.freeBlocks, 8);
    descriptor[32] = char(record.descriptor.validity);
    // The order and widths here are the format, and Ext234_LoadScanRecord must match them. The
    // parts before the label take 121 bytes, so a 5-byte label makes 126. The first failed write
    // ends the chain and leaves a partial record in the stream.
    return PutValue(stream, record.firstSector, 8) && PutValue(stream, record.byteOffset, 8)
           && PutValue(stream, record.sectorCount, 8) && PutValue(stream, record.startOffset, 4)
           && PutValue(stream, quint64(record.mainPosition), 8) && Ext234_SaveGeometryHead(record.geometry, stream)
           && PutValue(stream, quint64(record.foundPosition), 8) && PutValue(stream, record.foundSector, 8)
           && PutValue(stream, record.foundOffset, 4) && PutValue(stream, quint64(record.descriptorPosition), 8)
           && stream->Write(sizeof descriptor, descriptor) && PutValue(stream, record.confirmations, 4)
           && PutValue(stream, record.checks, 8) && PutValue(stream, record.grade, 1)
           && PutValue(stream, labelLength, 2) && (!labelLength || stream->Write(labelLength, record.label.constData()));
}

// Some fields are filled directly while reading, so a failure can leave the record half changed.
// The volume's loader passes a new record and discards it on failure.
bool Ext234_LoadScanRecord(ExtScanRecord& record, CStateStream* stream)
{
    // GetValue needs a 64-bit target, so narrower or signed fields are read into these first.
    quint64 startOffset = 0, mainPosition = 0, foundPosition = 0, foundOffset = 0, descriptorPosition = 0;
    quint64 confirmations = 0, grade = 0, labelLength = 0;
    char descriptor[kDescriptorSize];
    // The length is checked before the label is allocated: 18 passes, 19 is refused.
    if (!GetValue(stream, &record.firstSector, 8) || !GetValue(stream, &record.byteOffset, 8)
        || !GetValue(stream, &record.sectorCount, 8) || !GetValue(stream, &startOffset, 4)
        || !GetValue(stream, &mainPosition, 8) || !Ext234_LoadGeometryHead(record.geometry, stream)
        || !GetValue(stream, &foundPosition, 8) || !GetValue(stream, &record.foundSector, 8)
        || !GetValue(stream, &foundOffset, 4) || !GetValue(stream, &descriptorPosition, 8)
        || !stream->Read(sizeof descriptor, descriptor) || !GetValue(stream, &confirmations, 4)
        || !GetValue(stream, &record.checks, 8) || !GetValue(stream, &grade, 1) || !GetValue(stream, &labelLength, 2)
        || labelLength > kMaxLabelBytes)
        return false;
    QByteArray label(int(labelLength), '\0');
    if (labelLength && !stream->Read(quint32(labelLength), label.data()))
        return false;
    record.startOffset = quint16(startOffset);
    record.mainPosition = qint64(mainPosition);
    record.foundPosition = qint64(foundPosition);
    record.foundOffset = quint32(foundOffset);
    record.descriptorPosition = qint64(descriptorPosition);
    record.descriptor.blockBitmap = StateBytes::Get(descriptor, 8);
    record.descriptor.inodeBitmap = StateBytes::Get(descriptor + 8, 8);
    record.descriptor.inodeTable = StateBytes::Get(descriptor + 16, 8);
    record.descriptor.freeBlocks = StateBytes::Get(descriptor + 24, 8);
    record.descriptor.validity = quint8(descriptor[32]);
    record.confirmations = quint32(confirmations);
    record.grade = quint8(grade);
    record.label = label;
    return true;
}
