#pragma once

// Partition types between the two table kinds: a one-byte MBR type and a GPT
// type GUID, paired only where both mean the same thing. A conversion that
// meets a type without a partner refuses rather than guessing one.

#include <QString>
#include <QtGlobal>

constexpr size_t kGuidBytes = 16;

// The GUID type for an MBR type byte and its default entry name; false when
// the byte has no GPT partner.
bool GptTypeOfMbrType(quint8 type, quint8 (&guid)[kGuidBytes], QString* name);
// The MBR type byte for a GPT type GUID (on-disk byte order); 0 when none.
quint8 MbrTypeOfGptType(const quint8* guid);
// The GUID's common name, or its text when it has none.
QString GptTypeName(const quint8* guid);
// "0x83 (Linux)": the byte and what it usually stands for.
QString MbrTypeName(quint8 type);

// A new random GUID (from the system's random source) in on-disk byte order.
void NewGuid(quint8 (&guid)[kGuidBytes]);
// The GUID text ("0FC63DAF-8483-4772-8E79-3D69D8477DE4") from on-disk bytes.
QString GuidText(const quint8* guid);
