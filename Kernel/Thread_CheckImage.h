#pragma once

// The image verification job (kind 11): checks the files of a raw, own-format,
// VHD or VMDK image without opening it as a device. Besides each structure's
// own checks it keeps the list of stream bytes that no structure has claimed:
// a byte claimed twice is an inconsistency, and for raw, own-format and VHD
// images so is a byte that nothing claims. Its only report is one
// kernelCheckImage event with the result.

#include "CProcess.h"

#include <QByteArray>
#include <QStringList>
#include <QVector>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

class CPlatformFile;
class TaskTeam;
struct VhdFooter;
class cRoot;

class Thread_CheckImage : public CProcess {
public:
    enum ImageType { TypeRaw = 1, TypeOwn = 2, TypeVhd = 3, TypeVmdk = 4 };
    enum Result {
        ResultConsistent = 0,
        ResultNotRecognised = 1,
        ResultInconsistent = 2,
        ResultReadFailed = 3,
        ResultChecksumMismatch = 4,
        ResultStopped = 5
    };

    // Raw images: a is the sector size (a power of two), b the expected adler32.
    // Null for another type, a root that is not the kernel's, or when a file does not open.
    static QThread* Start(cRoot* root, int type, const QStringList& paths, int a, int b);
    ~Thread_CheckImage() override;

    quint64 Prepare(int* unit) override;
    bool Step(quint64 position, quint64* advance) override;
    void Finish() override;

    // Read once the job has ended.
    int GetResult() const { return m_result; }

private:
    struct Extent {
        int file = 0;
        quint64 fileStart = 0;      // stream offset of its file
        quint64 first = 0;          // first image sector
        quint64 sectors = 0;
        quint8 grainShift = 7;
        quint64 directoryAt = 0;    // sectors in its file
        quint64 redundantAt = 0;
    };

    Thread_CheckImage(cKernelRoot* root, int type);

    bool ClaimingRead(quint64 offset, quint64 length, char* buffer);
    bool Claim(quint64 offset, quint64 length);
    bool ReadStream(quint64 offset, quint64 length, char* buffer);
    // The same through the given files; *failed tells a read that failed
    // from a range past the stream's end. Touches no member.
    bool ReadStreamFrom(const QVector<CPlatformFile*>& files, quint64 offset, quint64 length, char* buffer,
                        bool* failed) const;
    quint64 StreamSize() const;
    void ResetCoverage();
    void CloseFiles();

    quint64 PrepareRaw();
    quint64 PrepareOwn();
    quint64 PrepareVhd();
    bool PrepareVhdDynamic(const VhdFooter& footer);
    quint64 PrepareVmdk();
    bool OpenDescriptorExtents(QVector<quint64>* lineSizes);
    bool PrepareExtent(int index, const quint64* lineSize);

    bool StepRaw(quint64 position, quint64* advance);
    // The step's bytes read and summed by the team into the buffer and the
    // running sum; false, with the sum untouched, when a part could not be read.
    bool ReadRawParts(quint64 offset, quint64 bytes);
    bool StepOwn(quint64 position, quint64* advance);
    bool LoadIndexRecord(quint64 record);
    bool StepVhd(quint64 position, quint64* advance);
    bool StepVmdk(quint64 position, quint64* advance);
    bool EnterExtent(int index);
    bool LoadGrainTable(quint64 table);

    int m_type;
    QVector<CPlatformFile*> m_files;
    QVector<quint64> m_sizes;
    std::map<quint64, quint64> m_uncovered;   // start -> end
    int m_result = ResultConsistent;
    quint64 m_total = 0;

    // Raw
    quint8 m_shift = 9;
    quint32 m_expected = 0;
    quint32 m_adler = 1;
    quint64 m_stepSectors = 1;
    // A step's parts are read and summed by a few threads side by side, each
    // reading through a set of file objects of its own (one object serves one
    // read at a time); these report nothing: a part that fails is read again
    // the ordinary way. A set is taken by one part at a time.
    int m_rawParts = 1;
    std::unique_ptr<TaskTeam> m_team;
    QVector<QVector<CPlatformFile*>> m_readerFiles;
    QVector<bool> m_readerBusy;
    std::mutex m_readerMutex;
    // Read buffers, at a memory page (see PageAligned), freed with std::free.
    std::unique_ptr<char[], void (*)(void*)> m_buffer{nullptr, std::free};

    // Own format
    QByteArray m_header;
    quint32 m_blockBytes = 0;
    quint32 m_sectorsPerBlock = 0;
    quint64 m_perRecord = 0;
    quint64 m_blockCount = 0;
    quint32 m_dataChecksum = 0;
    QVector<quint64> m_topTable;
    qint64 m_cachedRecord = -1;
    std::unique_ptr<quint64[]> m_index;
    std::unique_ptr<char[], void (*)(void*)> m_compressed{nullptr, std::free};

    // VHD
    QByteArray m_footer;
    bool m_dynamic = false;
    QVector<quint32> m_table;

    // VMDK
    QVector<Extent> m_extents;
    int m_extent = -1;
    QVector<quint32> m_directory;
    QVector<quint32> m_redundant;
    QVector<quint32> m_grainTable;       // empty: no table loaded
    qint64 m_grainTableNumber = -1;
};
