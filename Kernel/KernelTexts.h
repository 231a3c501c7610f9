#pragma once

// Display texts of the kernel's code tables. Each function accepts any raw
// value (for example one read from disk) and answers a fixed English text, or
// its table's fallback for an unknown code. Nothing here is translated.

#include "KernelEnums.h"

#include <QString>

QString GetFileSystemName(uint kind);
QString GetDeviceKindName(uint kind);
QString GetPartitioningName(uint kind, bool longForm);
QString GetStorageKindName(uint kind);
QString GetRaidKindName(uint kind);
QString GetHealthRatingName(uint rating);
// The names of the set bits of a volume's check items for that FileSystemKind,
// joined by ", "; empty for kinds outside 7 to 23.
QString GetCheckItemName(quint64 items, int kind);

// detail is an operating-system error code; its one-line message fills "%1".
QString GetKernelErrorText(int code, int detail);
// The same with the system's own words for the failure in place of the text
// of its code; the plain text when reason is empty.
QString GetKernelErrorText(int code, int detail, const QString& reason);

// The Linux call behind a PlatformOp code.
QString GetPlatformOpName(uint op);
// The symbolic name of an errno value ("EPERM"); "errno N" when unknown.
QString GetErrnoName(int value);

// Long form: names joined by ", "; otherwise the letters run together.
QString GetAttributesText(quint32 attributes, bool longForm);

// minorVersion is the minor version word of the IDENTIFY DEVICE data.
QString GetAtaVersionName(quint16 minorVersion);

// The id is taken modulo 256.
QString GetSmartAttributeName(uint id);
