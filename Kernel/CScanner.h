#pragma once

// The kernel's search of one device for what was lost: the sector ranges to
// search and how far the search has come, the file-system families whose
// metadata and lost volumes are sought, the file types sought by signature,
// and what was found. The device scan job (Thread_ScanDevice) drives it; all
// position state lives here, so a stopped scan started again continues where
// it stopped, and results only grow. A catalogue scanner has no device and
// serves the file-type catalogue only.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>

class CBlockStream;
class CDevice;
class CEntry;
class CPlatformFile;
class CProcess;
class CScanDetector;
class CTemplateFolder;
class CVolume;
class FileTypes;
class FileTypesEngine;
namespace DetectorState {
class Reader;
}

// The kind of a recognised metadata sector in the scanner's results and events.
enum MetadataKind : int {
    MetadataNone = 0,
    MetadataFat = 1,
    MetadataFat32 = 2,
    MetadataExFat = 3,
    MetadataNtfs = 4,
    MetadataNtfsMftRecord = 5,
    MetadataNtfsMirrorRecord = 6,
    MetadataNtfsRecordCount = 7,
    MetadataHfsPlus = 8,
    MetadataExt2 = 9,
    MetadataExt3 = 10,
    MetadataExt4 = 11,
    MetadataUfs = 12,
    MetadataReFS = 13,
    MetadataZfs = 14,
    MetadataBtrfs = 15,
    MetadataXfs = 16,
    MetadataJfs = 17,
    MetadataApfs = 18
};

// The MetadataKind of a recognised FileSystemKind; 0 for a kind without one.
int MetadataKindOf(int fileSystemKind);

class cScanner {
public:
    virtual ~cScanner() = default;
    // Built-in types and user templates.
    virtual unsigned GetFileTypeCount() const = 0;
    // False for an index out of range; outputs may be null. speed: how costly
    // the type is to search for, 0 (cheap) to 255; flag: the row's second
    // byte (0 for templates), which drives nothing in the search.
    virtual bool GetFileTypeInfo(unsigned index, QString* description, QString* extension, int* group = nullptr,
                                 int* parserId = nullptr, quint8* speed = nullptr,
                                 quint8* flag = nullptr) const = 0;
    virtual unsigned GetParserCount() const = 0;
    // The groups the types are filed under, in catalogue order.
    virtual unsigned GetGroupCount() const = 0;
    // Empty for a position past the end; types gets the catalogue indices of
    // the group's members and id its group id. Outputs may be null.
    virtual QString GetGroupName(unsigned position, QList<int>* types, int* id) const = 0;
    // The catalogue indices of the user templates that name no group, in the
    // order the templates document defines them.
    virtual QVector<int> GetUngroupedTemplates() const = 0;
    // The section name a template is defined under in its document; empty
    // for a built-in type and past the last template.
    virtual QString GetTemplateName(int index) const = 0;

    // The settings the scanner keeps, ranges in order, kinds in the scanner's
    // own order; outputs may be null. Returns the device (null for a catalogue).
    virtual CDevice* GetScanParameters(QVector<quint64>* starts, QVector<quint64>* sizes,
                                       QVector<int>* fileSystems, QVector<int>* fileTypes, QString* templates,
                                       bool* ignoreErrors) const = 0;
    // Sectors scanned so far over all ranges; the times may be null.
    virtual quint64 GetProgress(QDateTime* started, QDateTime* ended) const = 0;
    virtual unsigned GetFoundFileCount() const = 0;
    // Null for an index out of range; outputs may be null.
    virtual CEntry* GetFoundFile(unsigned index, quint64* firstPosition, int* typeIndex) const = 0;
    // The folder of the found files of one catalogue type; null before the
    // first find and for an index past the catalogue.
    virtual CEntry* GetFoundTypeFolder(unsigned index) const = 0;
    // 8 bytes: int32 6, then the NTFS detector's count of MFT-record
    // candidates, or -1 without one.
    virtual QByteArray GetStatistics() const = 0;
    // A volume of the family over the range, kept as a found volume; null for
    // a bad range, a family without its detector, ZFS, or while a scan runs.
    virtual CVolume* BuildVolume(int fileSystemKind, quint64 firstSector, quint64 sectorCount) = 0;
    virtual unsigned GetFoundVolumeCount() const = 0;
    // Null for an index outside the list.
    virtual CVolume* GetFoundVolume(int index) const = 0;
    virtual unsigned GetMetadataHitCount() const = 0;
    // The hit's MetadataKind and its sector (may be null); 0 and sector 0 for
    // an index outside the list.
    virtual int GetMetadataHit(int index, quint64* sector) const = 0;
    // The recovery program's switch: found files are reported without reading
    // their metadata (no name and no creation time from it).
    virtual bool GetExtraFlag() const = 0;
};

class CScanner : public cScanner {
public:
    // A scanner without a device that only serves the catalogue; an empty text
    // gives the built-in types only. The caller deletes it.
    static cScanner* CreateCatalog(const QString& templates);
    // A scanner of the device over the ranges (first sectors and sector
    // counts, paired in order) for the file-system kinds and file types, with
    // quick scan and skip-found off. The caller deletes it; null without a
    // device or with unpaired ranges.
    static cScanner* Create(CDevice* device, const QVector<quint64>& starts, const QVector<quint64>& sizes,
                            const QVector<int>& fileSystems, const QVector<int>& fileTypes, const QString& templates,
                            bool ignoreErrors);
    // A scanner for files only over the whole volume, on its device: what it
    // finds is also filed in the volume's folders of found files, at sectors
    // relative to the volume. Reads nothing; the caller deletes it. Null only
    // for a volume without a device.
    static cScanner* CreateForStorage(CVolume* volume, const QList<int>* fileTypes, const QString& templates,
                                      bool ignoreErrors, bool skipProperties);
    // Ranges are taken sorted and merged, cut at the device's end; with
    // skipFound they are restricted to the device's unallocated areas.
    CScanner(CDevice* device, const QVector<quint64>& starts, const QVector<quint64>& sizes,
             const QVector<int>& fileSystems, bool quickScan, bool skipFound, CVolume* targetVolume,
             const QVector<int>& fileTypes, const QString& templates, bool ignoreErrors,
             bool skipProperties = false);
    ~CScanner() override;

    CScanner(const CScanner&) = delete;
    CScanner& operator=(const CScanner&) = delete;

    unsigned GetFileTypeCount() const override;
    bool GetFileTypeInfo(unsigned index, QString* description, QString* extension, int* group = nullptr,
                         int* parserId = nullptr, quint8* speed = nullptr, quint8* flag = nullptr) const override;
    unsigned GetParserCount() const override;
    unsigned GetGroupCount() const override;
    QString GetGroupName(unsigned position, QList<int>* types, int* id) const override;
    QVector<int> GetUngroupedTemplates() const override;
    QString GetTemplateName(int index) const override;
    // The parser row's three-letter name and the catalogue indices it finds.
    QString GetParserName(unsigned parser, QVector<int>* types) const;
    CDevice* GetScanParameters(QVector<quint64>* starts, QVector<quint64>* sizes, QVector<int>* fileSystems,
                               QVector<int>* fileTypes, QString* templates, bool* ignoreErrors) const override;
    quint64 GetProgress(QDateTime* started, QDateTime* ended) const override;
    unsigned GetFoundFileCount() const override;
    CEntry* GetFoundFile(unsigned index, quint64* firstPosition, int* typeIndex) const override;
    CEntry* GetFoundTypeFolder(unsigned index) const override;
    QByteArray GetStatistics() const override;
    CVolume* BuildVolume(int fileSystemKind, quint64 firstSector, quint64 sectorCount) override;
    unsigned GetFoundVolumeCount() const override;
    CVolume* GetFoundVolume(int index) const override;
    unsigned GetMetadataHitCount() const override;
    int GetMetadataHit(int index, quint64* sector) const override;
    bool GetExtraFlag() const override { return m_skipProperties; }
    // Whether the type can be found in this version (its detector exists).
    bool HasDetector(unsigned index) const;
    // The volume whose found-file folders also get every find; may be null.
    CVolume* GetTargetVolume() const { return m_targetVolume; }

    // Writes what the scanner knows into a scan-state file: the fixed header
    // (93 bytes; 94 in the recovery program's kernel, whose last byte is the
    // skip switch), then its texts, ranges, chosen types, each detector's
    // section, templates, found files, metadata hits and the caller's data.
    // The file is written beside the path and renamed onto it when whole.
    // False with nothing written without a device, while a scan runs, for an
    // existing file without overwrite (error 0), and for a scanner with a
    // detector that has no state section (error 1); after a failed write,
    // error holds the file's error and the path is as it was.
    bool SaveState(const QString& path, bool overwrite, const QString& comment, const QByteArray& clientData,
                   int* error);
    // A scanner of the device made again from a scan-state file one of its
    // scanners saved, as that scanner was: settings, how far it came, its
    // detectors' candidates and volumes, templates, found files and metadata
    // hits; a scan started on it goes on where the saved one stopped. The
    // caller deletes it. Null for a file that is not a whole scan-state file
    // of this device (another device, damaged, truncated): why says what is
    // wrong, error holds a file error (or 11), and nothing of the file is kept.
    static CScanner* LoadState(CDevice* device, const QString& path, QByteArray* clientData, QString* why,
                               int* error);

    // ---- For the scan job and the detectors ----
    void AddMetadataHit(quint64 sector, int kind);
    void AddFoundVolume(CVolume* volume);
    // A file the signature engine found: filed in the scanner volume's folder
    // of its type (and in the target volume, when there is one) and reported.
    // runs: null, or a count n and n pairs {start sector, bytes} that follow
    // the first size bytes.
    void AddFoundFile(unsigned typeIndex, quint64 firstSector, quint64 size, const quint64* runs,
                      const QString& name, const QDateTime& created);
    // The volume over the whole device that holds the found files; null
    // before the first one.
    CVolume* GetScannerVolume() const { return m_scannerVolume.load(std::memory_order_acquire); }
    // Device bytes for the analysers: true to go on, false to stop the one
    // that asked; *failed set when the bytes are not there (past the end, or
    // an error the user chose to ignore).
    bool Read(quint64 offset, quint32 length, char* buffer, bool* failed);
    // An analyser's internal error: asked as an Abort-only question, then the
    // scan stops. Always false.
    bool ReportError(quint64 offset);
    // Something the search leaves out and the user should know (a template
    // that passed its bounds, a detector at its limit of candidates): kept
    // once per text, and raised as a notice from the scan job's own thread.
    void ReportNotice(quint64 offset, const QString& text);
    QStringList GetNotices() const;
    void ExcludeRange(quint64 start, quint64 count);

    // Selected families, by FileSystemKind (7 to 10, 13 to 23).
    bool IsSelected(int fileSystemKind) const;
    bool HasFileSystems() const;
    bool IsQuickScan() const { return m_quickScan; }
    bool IsSkipFound() const { return m_skipFound; }
    bool IsIgnoringErrors() const { return m_ignoreErrors; }
    void SetIgnoringErrors() { m_ignoreErrors = true; }
    CDevice* GetDevice() const { return m_device; }
    const QVector<quint64>& RangeStarts() const { return m_rangeStarts; }
    const QVector<quint64>& RangeSizes() const { return m_rangeSizes; }
    const QVector<int>& FileTypeIndices() const { return m_fileTypes; }
    const QString& TemplatesText() const { return m_templates; }
    FileTypesEngine* Engine() const { return m_engine; }

    // Position state, moved on by the scan job.
    int CurrentRange() const { return m_currentRange; }
    quint64 PositionInRange() const { return m_positionInRange; }
    // Grows the position in the current range by count sectors, moving to the
    // next range when it is used up.
    void AdvanceInRange(quint64 count);
    // Continues at sector k: ranges that end at or before k are passed over.
    void ContinueAt(quint64 sector);

    // The detector of the family slot that serves a FileSystemKind; null when
    // the family is not selected or has no detector yet.
    CScanDetector* DetectorFor(int fileSystemKind) const;
    // Detectors in the order the scan offers a sector to them.
    QVector<CScanDetector*> DetectorsInOfferOrder() const;

    // The running scan job, set for the time of a run (events go out only
    // while there is one).
    CProcess* ScanThread() const { return m_scanThread.load(); }
    void SetScanThread(CProcess* job) { m_scanThread.store(job); }
    // Held by a build on request for its whole run and by the start of a
    // scan while it checks and claims the scanner: the two never overlap.
    QMutex* BuildLock() { return &m_buildMutex; }
    void SetTimes(const QDateTime& started, const QDateTime& finished);

    // Detectors of the families are made through this, asked with the first
    // kind of the family (7 for FAT and FAT32, 14 for Ext2/3/4); null answers
    // leave the family without one. The built-in factory makes the detectors
    // that exist; tests put their own in its place. Returns the previous one.
    using DetectorFactory = std::function<CScanDetector*(int fileSystemKind, CScanner* scanner)>;
    static DetectorFactory SetDetectorFactory(DetectorFactory factory);
    // The FileSystemKinds whose lost volumes the built-in detectors rebuild.
    static QVector<int> BuiltInFamilies();

private:
    CScanner() = default;
    void TakeRanges(const QVector<quint64>& starts, const QVector<quint64>& sizes);
    void RestrictToUnallocated();
    void CreateDetectors();
    void Select(int fileSystemKind);
    bool ReadState(CBlockStream* stream, CPlatformFile* file, const char* header, QByteArray* clientData,
                   QString* why);
    bool ReadFoundFiles(DetectorState::Reader* reader, quint32 count, QString* why);
    void CreateScannerVolume();
    const FileTypes& Catalogue() const;

    CDevice* m_device = nullptr;
    QVector<quint64> m_rangeStarts;
    QVector<quint64> m_rangeSizes;
    // One flag per family, in the scanner's own order (see the .cpp).
    bool m_selected[15] = {};
    bool m_quickScan = false;
    bool m_skipFound = false;
    CVolume* m_targetVolume = nullptr;
    QVector<int> m_fileTypes;
    QString m_templates;
    mutable QMutex m_noticeMutex;
    QStringList m_notices;
    bool m_ignoreErrors = false;
    bool m_skipProperties = false;
    // Detector slots, one per family that has one (see the .cpp); owned.
    CScanDetector* m_detectors[11] = {};
    FileTypesEngine* m_engine = nullptr;
    QDateTime m_startedAt;
    QDateTime m_finishedAt;
    // Moved on by the scan thread while views read the progress.
    std::atomic<int> m_currentRange{0};
    std::atomic<quint64> m_positionInRange{0};
    QMutex m_buildMutex;
    // The results grow on the scan thread while views read them.
    mutable QMutex m_resultMutex;
    QVector<CVolume*> m_foundVolumes;
    // The same volumes, for the check that lists each once.
    QSet<CVolume*> m_listedVolumes;
    struct MetadataHit {
        quint64 sector;
        int kind;
    };
    QVector<MetadataHit> m_metadataHits;
    // Made on the first found file; owned. Its type folders by catalogue index.
    // Published once its type folders are all made: a reader on another
    // thread that sees it may walk m_typeFolders, which never changes after.
    std::atomic<CVolume*> m_scannerVolume{nullptr};
    QVector<CTemplateFolder*> m_typeFolders;
    std::atomic<CProcess*> m_scanThread{nullptr};
};
