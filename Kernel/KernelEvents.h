#pragma once

// The records that the kernel root's twenty signals carry. Every record names
// the job that raised it (when a job did), so that listeners route by job.

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QString>

class cStorage;
class cScanner;
class CProcess;
class CVolume;
class CEntry;
class CEntry;

enum StorageEventKind : int {
    RefreshStarted = 0,
    Added = 1,
    UpdateStarted = 2,
    UpdateFinished = 3,
    Removed = 4,
    RefreshFinished = 5
};

enum ProcessState : int {
    Starting = 0,
    Running = 1,
    WorkFinished = 2,
    Ended = 3
};

enum ProcessKind : int {
    ProcessResizeVolume = 6,
    ProcessScanVolume = 7,
    ProcessRecoverEntries = 9,
    ProcessCreateImage = 10,
    ProcessCheckImage = 11,
    ProcessFormatVolume = 13,
    ProcessScanDevice = 14
};

enum VolumeLockingState : int {
    Locked = 0,
    Dismounted = 1,
    Unlocked = 2
};

enum StringRequestKind : int {
    AnotherName = 0,
    NextTarget = 1
};

enum ActionCode : int {
    SectorReadError = 0,
    SectorWriteError = 1,
    CreateFolderError = 2,
    FileExists = 3,
    CreateFileError = 4,
    ReadFileError = 5,
    WriteFileError = 6,
    CloseFileError = 7,
    SetFilePropertiesError = 8,
    UpdateDeviceError = 9,
    LockVolumeError = 10,
    DismountVolumeError = 11,
    UnlockVolumeError = 12,
    CompressionError = 13,
    CoreError = 14,
    EncryptedFileTarget = 15,
    WipeError = 16,
    EraseVerificationError = 17,
    SecureEraseStepError = 18,
    SecureEraseError = 19,
    // The recovery job's source file is gone; the device scan skipped
    // sectors after a slow failed read (a notice).
    FileNotFound = 20,
    SectorsSkipped = 21,
    // A notice of the device scan that carries its whole text: a user's
    // file-type template left out of the rest of the scan, boot sectors a
    // detector passed over once it held its most candidates.
    TemplateLeftOut = 22
};

enum ActionAnswer : int {
    Abort = 0x1,
    Retry = 0x2,
    Ignore = 0x4,
    IgnoreAll = 0x8,
    // Another place: the image job asks for another piece name, the recovery
    // job for another target folder.
    Rename = 0x10,
    NewPath = 0x10,
    Overwrite = 0x20,
    OverwriteAll = 0x40,
    Yes = 0x80,
    YesToAll = 0x100,
    No = 0x200,
    NoToAll = 0x400,
    ForceDismount = 0x800
};

enum DebugLevel : int {
    DebugNotImplemented = 1,
    DebugOpen = 2,
    DebugClose = 3,
    DebugNtfsStructure1 = 0x1000001,
    DebugNtfsStructure2 = 0x1000002,
    DebugNtfsStructure3 = 0x1000003,
    DebugStatusText = 0x2000002
};

struct DebugEvent {
    const char* sourceFile = nullptr;
    int line = 0;
    int level = 0;
    QString text;
};

struct InternalEvent {
    QString text;
};

struct PlatformEvent {
    int operation = 0;
    QString path;
    quint64 position = 0;
    quint64 length = 0;
    int error = 0;
    // Where the platform knows them: the device node or file the call reached
    // (a volume named by its mount point is served by its device node), and
    // the system's own words for the failure.
    QString node;
    QString reason;
    // The errno of the failed Linux call; 0 when there is none.
    int systemErrno = 0;
};

struct StorageEvent {
    cStorage* object = nullptr;
    int kind = 0;
    bool fullRefresh = false;
};

struct VolumeLockingEvent {
    CProcess* process = nullptr;
    CVolume* volume = nullptr;
    int state = 0;
    QString text;
};

struct ActionEvent {
    CProcess* process = nullptr;
    int code = 0;
    cStorage* object = nullptr;
    quint64 position = 0;
    int count = 0;
    QString text;
    int error = 0;
    int allowed = 0;
    int* answer = nullptr;
};

struct StringEvent {
    CProcess* process = nullptr;
    int kind = 0;
    QString* text = nullptr;
};

struct ProgressEvent {
    CProcess* process = nullptr;
    int processKind = 0;
    cStorage* target = nullptr;
    quint64 position = 0;
    quint64 total = 0;
    int unit = 0;
    quint64 elapsedMs = 0;
    int remainingSeconds = 0;
    int state = 0;
    int stopCode = 0;
};

struct FindDataEvent {
    quint64 value1 = 0;
    QByteArray data;
    quint64 value2 = 0;
    quint64 value3 = 0;
    int value4 = 0;
    quint64 value5 = 0;
};

struct ScanVolumeEvent {
    CProcess* process = nullptr;
    cStorage* volume = nullptr;
    quint64 folderCount = 0;
    quint64 foundCount = 0;
    int typeIndex = 0;
    quint64 size = 0;
    QString name;
    QDateTime created;
    // Steps of the family's search that failed: with any, the scan ended
    // with errors, and the job sends the record once more before it ends.
    quint64 failedSteps = 0;
};

struct ScourWipeEvent {
    quint64 value1 = 0;
    quint64 value2 = 0;
    quint64 value3 = 0;
    quint64 value4 = 0;
};

struct SecureEraseEvent {
    quint64 value1 = 0;
    quint64 value2 = 0;
    int value3 = 0;
    quint16 value4 = 0;
};

// An item the recovery job is about to create: folder is its place below the
// target (components joined by '/', for display only), name the proposed
// final name. The listener may change the name; an empty name skips it.
struct RecoverEntryEvent {
    CProcess* process = nullptr;
    CEntry* entry = nullptr;
    QString folder;
    QString name;
};

struct RestoreEncryptedEvent {
    quint64 value1 = 0;
    QString text1;
    QString text2;
    quint64 value2 = 0;
};

struct SearchEntryEvent {
    quint64 value1 = 0;
    quint64 value2 = 0;
    quint64 value3 = 0;
};

struct CreateImageEvent {
    CProcess* process = nullptr;
    cStorage* source = nullptr;
    int kind = 0;
    quint8 percent = 0;
    quint16 fileNumber = 0;
    QString path;
    int checksum = 0;
    // With kind 2: sectors that could not be read and went into the image as zeros.
    quint64 unreadSectors = 0;
};

struct CheckImageEvent {
    CProcess* process = nullptr;
    int result = 0;
};

struct ScanDeviceEvent {
    CProcess* process = nullptr;
    cScanner* scanner = nullptr;
    quint64 position = 0;
    CVolume* volume = nullptr;
    // A found file: its entry in the scanner's scanned volume (the one it
    // already held at that place, if any); null without such a volume.
    CEntry* entry = nullptr;
    int typeIndex = 0;
    quint64 size = 0;
    QString name;
    QDateTime created;
    int detail = 0;
};

struct ResizeVolumeEvent {
    CProcess* process = nullptr;
    cStorage* object = nullptr;
    int phase = 0;
};

struct CheckReadableEvent {
    quint64 value1 = 0;
    quint64 value2 = 0;
    quint64 value3 = 0;
    quint64 value4 = 0;
};

Q_DECLARE_METATYPE(DebugEvent)
Q_DECLARE_METATYPE(InternalEvent)
Q_DECLARE_METATYPE(PlatformEvent)
Q_DECLARE_METATYPE(StorageEvent)
Q_DECLARE_METATYPE(VolumeLockingEvent)
Q_DECLARE_METATYPE(ActionEvent)
Q_DECLARE_METATYPE(StringEvent)
Q_DECLARE_METATYPE(ProgressEvent)
Q_DECLARE_METATYPE(FindDataEvent)
Q_DECLARE_METATYPE(ScanVolumeEvent)
Q_DECLARE_METATYPE(ScourWipeEvent)
Q_DECLARE_METATYPE(SecureEraseEvent)
Q_DECLARE_METATYPE(RecoverEntryEvent)
Q_DECLARE_METATYPE(RestoreEncryptedEvent)
Q_DECLARE_METATYPE(SearchEntryEvent)
Q_DECLARE_METATYPE(CreateImageEvent)
Q_DECLARE_METATYPE(CheckImageEvent)
Q_DECLARE_METATYPE(ScanDeviceEvent)
Q_DECLARE_METATYPE(ResizeVolumeEvent)
Q_DECLARE_METATYPE(CheckReadableEvent)
