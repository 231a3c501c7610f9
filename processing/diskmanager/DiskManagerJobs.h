#pragma once

// The elementary actions of a disk-management operation. Each is an action
// state owned by the options (its owner): the pages fill its members, the
// options run it and it reports through its result and message. The table
// and attribute jobs run at once on the user-interface thread; formatting and
// resizing run as kernel jobs through the tags the options make.

#include "Kernel/KernelEnums.h"
#include "state/ActionState.h"
#include "tasks/ProcessTag.h"

#include <QCoreApplication>

class NodePartition;
class PropertyItem;

namespace DiskManager {

class Options;

// The job's owner as options; null when it is something else.
Options* optionsOf(const ActionState* job);

// A job with the order to perform it, which the pages bind to their
// "Use %1" box; clear when made.
class Job : public ActionState {
public:
    using ActionState::ActionState;
    bool use = false;
};

class InitializeDisk : public Job {
public:
    explicit InitializeDisk(Options* owner);
    QIcon actionIcon() const override;
    void reset() override;
    void execute();
    PropertyItem* fillProperties(PropertyItem* root);

    qint32 style = 0;
    quint64 partitionStart = 0;
    quint64 partitionSize = 0;
    bool clearTable = false;
    bool bootstrapCode = true;
    bool updateSerial = true;
    qint32 serial = -1;
};

class CreatePartition : public Job {
public:
    explicit CreatePartition(Options* owner);
    QIcon actionIcon() const override;
    void reset() override;
    // Records its error and throws it on: the operation fails with it.
    void execute();
    PropertyItem* fillProperties(PropertyItem* root);

    quint64 firstSector = 0;
    quint64 sectorCount = 0;
    bool primary = true;
    qint32 fileSystem = FsUnknown;
    NodePartition* created = nullptr;
};

// Only the title and icon of the two virtual operations.
class CreateVirtual : public Job {
public:
    explicit CreateVirtual(Options* owner);
    QIcon actionIcon() const override;
    bool virtualPartition = false;
};

class FormatVolume : public Job {
public:
    explicit FormatVolume(Options* owner);
    QIcon actionIcon() const override;
    void reset() override;
    // Of the owner's disk: 512 without one, 1 when the owner is no options.
    quint32 sectorSize() const;
    quint64 sectorCount() const;

    quint8 clusterShift = 0;
    QString label;
    qint32 fileSystem = FsUnknown;
    bool quick = true;

    class Tag : public ProcessTag {
    public:
        Tag(Options* owner, NodeCore* target);
        CProcess* start() override;
        void complete(quint8 result, const QString& message) override;

    private:
        // Why start refused; the kernel's "Failed to start" does not replace it.
        QString m_refusal;
    };
};

class VolumeLetter : public Job {
public:
    explicit VolumeLetter(Options* owner);
    void reset() override;
    void execute();
    qint32 letter = 255;
};

class VolumeLabel : public Job {
public:
    explicit VolumeLabel(Options* owner);
    QIcon actionIcon() const override;
    void reset() override;
    void execute();
    // Why the label cannot be set here; empty when it can. The pages disable
    // their label box with it.
    QString unsupportedReason() const;
    // What keeps the text from being the label of the volume (the characters
    // or the length the file system cannot keep); empty when nothing does.
    QString labelProblem(const QString& text) const;
    // The FileSystemKind the label goes to.
    int fileSystem() const;
    QString label;
};

class ActivePartition : public Job {
public:
    explicit ActivePartition(Options* owner);
    QIcon actionIcon() const override;
    void reset() override;
    // Marks the partition active when in use; else takes the mark off when
    // clearMark is set.
    void execute();
    bool clearMark = false;
};

class ConvertPartitonTable : public Job {
public:
    explicit ConvertPartitonTable(Options* owner);
    QIcon actionIcon() const override;
    void reset() override;
    void execute();
    qint32 style = 0;
};

class ResizePartiton : public Job {
public:
    explicit ResizePartiton(Options* owner);
    QIcon actionIcon() const override;
    void reset() override;
    qint64 newSize = -1;

    class Tag : public ProcessTag {
    public:
        Tag(Options* owner, NodeCore* target);
        CProcess* start() override;
        void complete(quint8 result, const QString& message) override;

    private:
        QString m_refusal;
    };
};

// The MBR type byte of a new volume. FAT12 is 0x01; FAT16 is 0x04 below
// 65536 sectors, else 0x06, or 0x0E when it reaches past what CHS can
// address; FAT32 is 0x0B, or 0x0C past CHS; NTFS and exFAT are 0x07. 0 for
// other kinds. fatBits is 12, 16 or 32 for kind FAT (7); chsLimit is the
// first sector CHS cannot address.
quint8 volumePartitionType(int kind, int fatBits, quint64 firstSector, quint64 sectorCount, quint64 chsLimit);
// 1024 cylinders of the disk's geometry (255 heads of 63 sectors when unknown).
quint64 chsLimitOf(quint32 sectorsPerTrack, quint32 tracksPerCylinder);
// The FAT width (12, 16 or 32) a FAT boot sector describes by its cluster
// count; 0 when the bytes are no FAT boot sector.
int fatBitsOfBootSector(const QByteArray& sector);
// Gives the partition's MBR entry the type of the volume now on it (after a
// format); true when the entry was rewritten. why says what the writer
// refused; GPT disks and other file systems are left as they are.
bool matchPartitionType(NodePartition* node, QString* why);
// The width a new FAT volume (kind 7 or 8) of that size gets from the format
// job's cluster rules.
int plannedFatBits(int kind, quint32 sectorSize, quint32 physicalSectorSize, quint64 sectorCount);

}
