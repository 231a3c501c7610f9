#pragma once

// The file-type catalogue and the signature search over it. The catalogue is
// fixed data: 187 built-in types in catalogue order (190 in the recovery
// program's kernel, whose three more come last), 13 groups and 80 parser
// rows (a parser is one detect function that finds a family of formats and
// names the member it found by a variant number; row 79 stands for the user
// templates). Indices, rows and variants are part of the interfaces and of
// the scan state file, so they never move.
//
// The engine takes the sectors of a device or volume in ascending order,
// keeps the last two in one window, offers the current one to the detect
// function of every parser row a selected type needs (a row that declares
// the bytes its files begin with only where they stand, or while it follows
// a candidate), and turns each hit into one found file reported through the
// job's FileTypesBase.

#include "cRoot.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class Bzip2StreamWalker;
struct FileTypeTemplates;

// What the property parsers and the signature search read the data through,
// and where the search reports what it found.
class FileTypesBase {
public:
    virtual ~FileTypesBase() {}
    // False: the read failed for good. True with failed set: nothing usable
    // (past the end, or an error the user chose to ignore).
    virtual bool Read(quint64 offset, quint32 length, char* buffer, bool* failed) = 0;
    // runs: null, or a count n followed by n pairs {start sector, bytes}, the
    // pieces that follow the first size bytes at firstSector.
    virtual void ReportFile(unsigned typeIndex, quint64 firstSector, quint64 size, const quint64* runs,
                            const QString& name, const QDateTime& created)
    {
        Q_UNUSED(typeIndex);
        Q_UNUSED(firstSector);
        Q_UNUSED(size);
        Q_UNUSED(runs);
        Q_UNUSED(name);
        Q_UNUSED(created);
    }
    virtual bool ReportError(quint64 offset)
    {
        Q_UNUSED(offset);
        return false;
    }
    // Something the user should know that does not stop the search (a user
    // template left out of the rest of it, and why).
    virtual void ReportNotice(quint64 offset, const QString& text)
    {
        Q_UNUSED(offset);
        Q_UNUSED(text);
    }
};

// The signature search as the scan jobs drive it: templates once, then one
// begin, then every sector in ascending order.
class FileTypesEngine {
public:
    virtual ~FileTypesEngine() {}
    virtual void LoadTemplates(const QString& text) = 0;
    virtual void BeginScan(FileTypesBase* reader, quint64 sourceBytes, unsigned sectorSize,
                           const QVector<int>& typeIndices) = 0;
    // False: a read failed for good and the scan must end.
    virtual bool ScanSector(quint64 sector, const char* bytes) = 0;
    // count sectors from first, back to back in bytes; the same as one
    // ScanSector each, which it is unless an engine scans them in place.
    virtual bool ScanSectors(quint64 first, const char* bytes, quint64 count, unsigned sectorSize)
    {
        for (quint64 i = 0; i < count; ++i)
            if (!ScanSector(first + i, bytes + i * sectorSize))
                return false;
        return true;
    }
    virtual unsigned GetFileTypeCount() const = 0;
    virtual bool GetFileTypeInfo(unsigned index, QString* description, QString* extension) const = 0;
    // Hits are reported without running the properties readers (no name and
    // no creation time from the file's metadata).
    virtual void SetSkipProperties(bool skip) { Q_UNUSED(skip); }

    // A new engine: the installed factory's, else the kernel's own (FileTypes).
    using Factory = std::function<FileTypesEngine*()>;
    static FileTypesEngine* Create();
    // Installs a factory (null: the kernel's own) and returns the previous one.
    static Factory SetFactory(Factory factory);
};

// One built-in catalogue type.
struct FileTypeEntry {
    const char* extension;     // lower case, without the dot
    const char* description;
    quint8 speed;              // cost of detection: below 20 fast, below 70 medium, else slow
    quint8 flag;
    qint32 group;              // a FileTypeGroup id
    quint8 parser;             // the parser row that finds it
    quint8 variant;            // the number that row reports it with
};

struct FileTypeGroup {
    const char* name;
    qint32 id;
};

struct FileTypeParser {
    qint32 code;
    const char* name;          // three characters
};

class FileTypes : public FileTypesEngine {
public:
    // Built-in types of the editor's and of the recovery program's kernel.
    static constexpr unsigned BuiltInCount = 187;
    static constexpr unsigned RecoveryBuiltInCount = 190;
    static constexpr unsigned ParserCount = 80;
    static constexpr unsigned GroupCount = 13;
    static constexpr unsigned TemplateParser = 79;

    static const FileTypeEntry* Entries();
    static const FileTypeGroup* Groups();
    static const FileTypeParser* Parsers();

    // The catalogue of the process's kernel edition, or of the one given.
    FileTypes();
    explicit FileTypes(KernelEdition edition);
    ~FileTypes() override;
    FileTypes(const FileTypes&) = delete;
    FileTypes& operator=(const FileTypes&) = delete;

    // ---- Catalogue ----
    // Built-in types of this catalogue's edition; user templates follow them.
    unsigned BuiltInTypes() const { return m_builtInCount; }
    unsigned GetFileTypeCount() const override;
    // Whether the type can be found: its parser row has a detect function.
    bool HasDetector(unsigned index) const;
    bool GetFileTypeInfo(unsigned index, QString* description, QString* extension) const override;
    // Outputs may be null. Strings are cleared, group and parser set to -1
    // and speed and flag to 0 first; false for an index past the catalogue.
    bool GetFileTypeInfo(unsigned index, QString* description, QString* extension, int* group, unsigned* parser,
                         quint8* speed, quint8* flag) const;
    // The row's three-letter name and its catalogue indices, ascending; an
    // empty name and list past the last row.
    QString GetParserName(unsigned parser, QVector<int>* types) const;
    // The group's name and member indices, ascending; past the last group an
    // empty name and list, groupId left alone.
    QString GetGroupName(unsigned group, QVector<int>* types, int* groupId) const;
    QVector<int> GetUngroupedTemplates() const;
    QString GetTemplateName(int index) const;
    // Names a type independently of its position (the scan state file keeps it).
    unsigned GetTypeCode(unsigned index) const;
    static unsigned GetParserCount() { return ParserCount; }

    // ---- User templates ----
    // Replaces the templates by those of a templates document (ini text);
    // they follow the built-in types in the catalogue. Returns their number,
    // the disabled ones included: a template keeps its index either way.
    unsigned LoadTemplatesText(const QString& text);
    void LoadTemplates(const QString& text) override { LoadTemplatesText(text); }
    unsigned GetTemplateCount() const;
    // Why templates were refused while loading, one text each, naming the
    // template and the document line; a refused template never matches.
    QStringList GetTemplateErrors() const;
    // Whether the template at a catalogue index was loaded whole.
    bool IsTemplateEnabled(int index) const;
    // Bounds that keep one template from stalling a scan: its candidates
    // open at once, one run of its size script in steps and time
    // (matching its patterns in the sector counted in), and its time over
    // the scan. A template that passes one is left out of the rest of the
    // scan, with a notice.
    static constexpr int TemplateCandidateCap = 256;
    static constexpr quint64 TemplateStepCap = 1000000;
    static constexpr qint64 TemplateTimeCapMs = 500;
    // And over the whole scan: a second, and a tenth of a millisecond for
    // each sector searched, for all the template's work together. A pattern
    // that backtracks for tens of milliseconds on every sector stays under
    // the cap above but would make a scan last hours.
    static constexpr qint64 TemplateBudgetMs = 1000;
    static constexpr qint64 TemplateBudgetPerSectorUs = 100;
    bool Detect_Templates();

    // ---- Scan ----
    // The first call with a size and sector size prepares the scan; any later
    // call only replaces the reader.
    void BeginScan(FileTypesBase* reader, quint64 sourceBytes, unsigned sectorSize,
                   const QVector<int>& typeIndices) override;
    bool ScanSector(quint64 sector, const char* bytes) override;
    void SetSkipProperties(bool skip) override { m_skipProperties = skip; }
    bool IsSkippingProperties() const { return m_skipProperties; }
    // Runs the detect functions over the caller's bytes where they lie; only
    // the first sector goes through the window and the last is kept in it
    // for the next call.
    bool ScanSectors(quint64 first, const char* bytes, quint64 count, unsigned sectorSize) override;
    // For detect functions: bytes at a position relative to the current
    // sector's first byte. pastEnd set (result true) when the range is not
    // wholly inside the source; false when the reader failed for good.
    bool ReadAt(qint64 position, unsigned length, void* buffer, bool* pastEnd);
    // For detect functions: one hit of the running row.
    void ReportFoundFile(unsigned variant, quint64 startSector, quint64 size, const quint64* runs);
    // Drops every open candidate and what the detect functions hold.
    void ResetParserState();

    // ---- Scans split into pieces ----
    // Whether nothing is carried on to the next sector: no candidate open and
    // nothing remembered of the sectors before. From such a point on, the
    // engine finds what a new one whose window holds the same last sector
    // finds, which lets pieces of a source be scanned apart and joined there.
    bool IsIdle() const;
    // Makes bytes the last sector seen (sector), without offering it to a
    // row: the next sector's window begins with them. Null bytes forget the
    // window, as after a gap in the scan.
    void PrimeWindow(quint64 sector, const char* bytes);
    // A new engine begun over the same source for the same types and
    // settings, reporting to reader; null for an engine not begun or one
    // whose rows were replaced (such rows cannot be copied).
    std::unique_ptr<FileTypes> CreatePieceEngine(FileTypesBase* reader) const;

    // What a detect function sees.
    quint64 CurrentSector() const { return m_currentSector; }
    unsigned SectorSize() const { return m_sectorSize; }
    quint64 SourceSize() const { return m_sourceSize; }
    unsigned RunningParser() const { return m_runningParser; }
    // The previous sector's bytes directly followed by the current sector's.
    const char* PreviousBytes() const { return m_view; }
    const char* CurrentBytes() const { return m_view + m_sectorSize; }
    // Whether the row's detect function runs in this scan.
    bool IsParserEnabled(unsigned row) const;

    // A detect function takes the engine and returns false only when a read
    // failed for good; a properties function fills names and values from the
    // data its reader gives.
    using DetectFunction = std::function<bool(FileTypes& engine)>;
    using PropertiesFunction =
        std::function<void(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values)>;
    // Puts the functions on a row in place of its own (null: none); for rows
    // whose detector is not built in and for tests. The row's start keys go:
    // it is offered every sector.
    void SetParserFunctions(unsigned row, DetectFunction detect, PropertiesFunction properties);

    // Bytes at an offset of a sector without which no file of a row can
    // begin there (a necessary test, the detect function still makes its
    // own). A row that declares keys is offered only the sectors holding one
    // of them, and every sector while its open test says it follows a
    // candidate; a row without keys, or with a key whose offset lies less
    // than 8 bytes before the sector's end, is offered every sector.
    struct StartKey {
        quint16 offset;
        quint8 length; // 1 to 8
        const char* bytes;
    };
    // Two-byte keys at an offset: each of the first bytes followed by each of
    // the second ones, for files that begin with one of a few byte classes.
    // The keys point into bytes: they live as long as this does.
    struct PairKeys {
        PairKeys(quint16 offset, const QByteArray& firsts, const QByteArray& seconds);
        QByteArray bytes;
        std::vector<StartKey> keys;
    };
    using OpenTest = bool (FileTypes::*)() const;
    // For keys that zeros match: also necessary is a byte other than zero
    // among the nonZeroLength (1 to 8) bytes from nonZeroAt, so that sectors
    // of zeros do not offer the row anything by its keys.
    void DeclareStarts(unsigned row, const std::vector<StartKey>& keys, OpenTest open = nullptr, int nonZeroAt = -1,
                       int nonZeroLength = 0);
    // Four bytes without which no file of a row is found in a sector: they
    // begin somewhere from offset first to offset last of it (last negative:
    // counted back from the sector's size; first as low as -3, in the
    // sector before). A row that declares them is offered the sectors that
    // hold them and, as above, every sector while its open test says so.
    void DeclareContent(unsigned row, const char* bytes, int first, int last, OpenTest open = nullptr);
    // Every enabled row is offered every sector, keys or not (set before
    // BeginScan): the slow way, which must find the same.
    void SetOfferEverySector(bool every) { m_offerEverySector = every; }
    // Whether an enabled row with a detect function is offered every sector
    // in the scan begun (no start or content bytes of its own).
    bool OffersEverySector(unsigned row) const;

    // ---- Shared readers of the detect functions ----
    // Advances position (relative to the current sector) past a Lyrics3 tag
    // and an ID3v1 tag that begin there. False only when a read failed.
    bool GetLyrics3Size(quint64* position);
    // Follows the raw deflate stream that begins at position (relative to the
    // current sector), producing at most maxOutput bytes. end: the position
    // just after the stream, 0 when no complete stream was found. False only
    // when a read failed.
    bool InflateAt(quint64 position, quint64 maxOutput, quint64* end, quint64* outputLength, quint32* adler);

    // ---- Detect functions of the image rows ----
    bool Detect_BMP();
    bool Detect_PCX();
    bool Detect_JPG();
    bool Detect_ICO();
    bool Detect_GIF();
    bool Detect_PNG();
    bool Detect_JP2();
    bool Detect_C4D();
    bool Detect_PSD();
    bool Detect_SWF();
    // Walks a JPEG 2000 codestream. resume 0: the current sector must begin
    // one, and a complete one is reported. Otherwise resume is where one
    // begins, and receives its end (0 when there is none).
    bool WalkJ2CCodestream(quint64* resume);

    // ---- Detect functions of the document rows ----
    bool Detect_OLE();
    bool Detect_PDF();
    bool Detect_CHM();
    bool Detect_DJV();
    bool Detect_MOB();
    bool Detect_ONE();
    bool Detect_IND();
    bool Detect_PST();
    bool Detect_TXT();

    // ---- Detect functions of the TIFF and camera raw rows ----
    bool Detect_TIF();
    bool Detect_CRW();
    bool Detect_RAF();
    bool Detect_MRW();
    bool Detect_X3F();
    bool Detect_R3D();

    // ---- Detect functions of the audio rows ----
    bool Detect_MP3();
    bool Detect_OGG();
    bool Detect_FLA();
    bool Detect_APE();
    bool Detect_AIF();
    bool Detect_SND();
    bool Detect_MID();
    bool Detect_MMF();
    bool Detect_AC3();

    // ---- Detect functions of the archive rows ----
    bool Detect_ZIP();
    bool Detect_RAR();
    bool Detect_A7Z();
    bool Detect_ARC();
    bool Detect_ARJ();
    bool Detect_CAB();
    bool Detect_TGZ();
    bool Detect_LZH();
    bool Detect_TAR();
    bool Detect_ZOO();
    bool Detect_AXZ();
    bool Detect_LZ4();
    bool Detect_BZ2();
    // Follows the gzip member that begins at the current sector, expanding at
    // most maxOutput bytes. memberEnd: its length, 0 when it is none or
    // incomplete. False only when a read failed.
    bool WalkGzipMember(quint64 maxOutput, quint64* memberEnd);

    // ---- Detect functions of the file-system record, disk image and design rows ----
    bool Detect_NTF();
    bool Detect_FAT();
    bool Detect_ISO();
    bool Detect_VHD();
    bool Detect_VDI();
    bool Detect_STL();
    bool Detect_DWG();
    bool Detect_A3D();
    bool Detect_DXF();
    bool Detect_EPS();
    // The type of a 2048-byte ISO 9660 volume descriptor; all bits set when it
    // does not pass. Primary and supplementary ones are checked field by field.
    static unsigned CheckIsoVolumeDescriptor(const unsigned char* descriptor);
    // ---- Detect functions of the database and data-file rows ----
    bool Detect_MDB();
    bool Detect_QBW();
    bool Detect_FMP();
    bool Detect_FDB();
    bool Detect_DB3();
    bool Detect_MDF();
    bool Detect_FRM();
    bool Detect_IBD();
    bool Detect_MYI();
    bool Detect_AQD();
    bool Detect_BCB();
    // ---- Detect functions of the video and multimedia rows ----
    bool Detect_MOV();
    bool Detect_RIF();
    bool Detect_ASF();
    bool Detect_MKV();
    bool Detect_MPG();
    bool Detect_MTS();
    bool Detect_MXF();
    bool Detect_FLI();
    bool Detect_FLV();
    bool Detect_FBR();
    bool Detect_RMF();

    static constexpr unsigned JpgSlots = 16;
    static constexpr unsigned PdfSlots = 16;
    static constexpr unsigned CrwSlots = 16;
    static constexpr unsigned X3fSlots = 16;
    static constexpr unsigned Ac3Slots = 16;
    static constexpr unsigned MovSlots = 16;
    static constexpr unsigned MpgSlots = 16;

private:
    class TempReader;
    struct RowFunctions {
        DetectFunction detect;
        PropertiesFunction properties;
        // A built-in row's own detect function, called without the wrapper.
        bool (FileTypes::*builtIn)() = nullptr;
        std::vector<StartKey> keys;
        OpenTest open = nullptr;
        int nonZeroAt = -1;
        int nonZeroLength = 0;
        const char* content = nullptr;
        int contentFirst = 0;
        int contentLast = 0;
    };
    // The enabled rows, by their bit (ascending rows), in two words.
    struct RowMask {
        quint64 w[2] = {0, 0};
        void Set(unsigned bit) { w[bit >> 6] |= quint64(1) << (bit & 63); }
        void Clear(unsigned bit) { w[bit >> 6] &= ~(quint64(1) << (bit & 63)); }
    };
    // The keys at one offset with the bit of their row, ordered by their
    // first byte: a sector's byte there picks the few keys to compare.
    struct KeyGroup {
        unsigned offset = 0;
        // A key's bytes as they stand in a little-endian 64-bit load at its
        // offset, and the mask of its length.
        struct Key {
            quint64 value;
            quint64 mask;
            unsigned bit;
        };
        std::vector<Key> keys;
        // The keys whose first byte is b: keys[first[b]] up to keys[first[b + 1]].
        quint16 first[257] = {};
    };
    // A row's content bytes as a little-endian word, with the offsets their
    // first byte may have in a sector.
    struct ContentKey {
        quint32 pattern;
        int first;
        int last;
        unsigned bit;
    };
    std::vector<ContentKey> m_contentKeys;
    // During ScanSectors: the sectors of the caller's block (by index) whose
    // content keys were found in one search of the whole block, in order.
    std::vector<std::pair<quint32, quint8>> m_blockContent;
    // The runs of sectors of the caller's block searched for them, [first, end).
    std::vector<std::pair<quint64, quint64>> m_contentRuns;
    // Each key group's offset, and 1024 words per group: bit p set where some
    // key there begins with the byte pair p (first byte low).
    std::vector<unsigned> m_keyOffsets;
    std::vector<quint64> m_keyPairs;
    // Per group, when its table holds only one or two byte pairs: bit 32
    // set, the pairs in bits 0-15 and 16-31 (the same one twice for one).
    // Zero: the table is used.
    std::vector<quint64> m_keyFewPairs;
    // InflateAt's input and output, a mebibyte each, taken at its first call
    // from the heap: a try touches only the pages it uses.
    std::unique_ptr<unsigned char[]> m_inflateBuffers;
    size_t m_blockContentNext = 0;
    quint32 m_blockIndex = 0;
    bool m_inBlock = false;
    // During ScanSectors: the caller's bytes and the source offsets they hold.
    const char* m_block = nullptr;
    quint64 m_blockStart = 0;
    quint64 m_blockEnd = 0;
    void FindBlockContent(const char* bytes, quint64 count);
    bool m_offerEverySector = false;
    RowMask m_alwaysOffered;
    RowMask m_openRows;
    std::vector<KeyGroup> m_keyGroups;
    // Rows whose keys need a byte other than zero: the bit, the offset and
    // the mask of its bytes in a little-endian 64-bit load there.
    struct NonZeroTest {
        unsigned bit;
        unsigned offset;
        quint64 mask;
    };
    std::vector<NonZeroTest> m_nonZeroTests;
    // The rows a sector of zeros offers by its keys, and where the 8-byte
    // words that the keys read begin.
    RowMask m_zeroKeyed;
    std::vector<unsigned> m_keyWords;
    void BuildStartKeys();
    bool RunRow(unsigned bit);
    // Whether a row follows a candidate from one sector to the next.
    bool JpgOpen() const;
    bool C4dOpen() const { return m_c4d.startSector != ~quint64(0); }
    bool OleOpen() const { return m_ole.startSector != ~quint64(0); }
    bool PdfOpen() const;
    // Whether a cross-reference section (a table or a stream) begins at
    // position, relative to the current sector, reading at most limit bytes.
    // False only when a read failed.
    bool PdfCrossReferenceAt(qint64 position, quint64 limit, bool* found);
    // Moves end (relative to the file's start, which lies at fileStart from
    // the current sector) past the incremental updates that follow it.
    bool PdfFollowUpdates(qint64 fileStart, quint64* end);
    bool IndOpen() const { return m_ind.startSector != ~quint64(0); }
    bool CrwOpen() const;
    bool X3fOpen() const;
    bool Mp3Open() const { return m_mp3.startSector != ~quint64(0); }
    bool Ac3Open() const;
    // Whether the first two frames of the stream of length bytes from
    // startSector pass their CRCs. False only when a read failed.
    bool Ac3FramesCheck(quint64 startSector, quint64 length, bool* passed);
    bool TarOpen() const { return m_tar.startSector != ~quint64(0); }
    bool XzOpen() const { return m_xz.startSector != ~quint64(0); }
    bool Bz2Open() const { return m_bz2Walker != nullptr; }

    unsigned m_builtInCount = BuiltInCount;
    std::unique_ptr<FileTypeTemplates> m_templates;
    bool TemplatesOpen() const;
    void ResetTemplateState();
    void PrepareTemplateRow();
    bool m_skipProperties = false;
    // Some row's functions were put in place of its own.
    bool m_replacedRows = false;
    quint64 m_sourceSize = 0;
    unsigned m_sectorSize = 0;
    QByteArray m_selection;
    // Empty until a scan is begun, then one byte per parser row.
    QByteArray m_enabled;
    QVector<quint8> m_enabledRows;
    FileTypesBase* m_reader = nullptr;
    unsigned m_runningParser = ~0u;
    quint64 m_currentSector = ~quint64(0);
    std::unique_ptr<char[]> m_window;
    // The previous sector followed by the current one: the window, or the
    // caller's bytes during ScanSectors.
    const char* m_view = nullptr;
    std::unique_ptr<RowFunctions[]> m_functions;

    // Parser state kept from one sector to the next; a start sector of all
    // bits set is no candidate.
    struct JpgCandidate {
        quint64 startSector;
        quint64 searchOffset;
    };
    JpgCandidate m_jpg[JpgSlots];
    quint64 m_jpgLastSector = ~quint64(0);
    struct C4dCandidate {
        quint64 startSector;
        quint32 elementOffset;
        quint32 unit;
    };
    C4dCandidate m_c4d;
    quint64 m_c4dLastSector = ~quint64(0);

    // A compound file followed as the scan passes over it.
    struct CompoundFileCandidate {
        quint64 startSector = ~quint64(0);
        quint16 sectorShift = 0;
        quint32 highestSector = 0;
        QVector<quint32> fatSectors;
        QVector<quint32> directorySectors;
        quint32 variant = ~0u;
        quint8 markers = 0;
    };
    CompoundFileCandidate m_ole;
    quint64 m_pdf[PdfSlots];
    struct InDesignCandidate {
        quint64 startSector;
        quint64 searchOffset;
    };
    InDesignCandidate m_ind;
    quint64 m_indLastSector = ~quint64(0);
    // A text document read character by character across sectors.
    struct TextCandidate {
        quint64 startSector = ~quint64(0);
        quint8 encoding = 0;
        quint32 kind = ~0u;
        quint64 carry = 0;
        quint64 end = 0;
        quint8 stack[256] = {};
    };
    TextCandidate m_txt;
    quint64 m_txtLastSector = ~quint64(0);
    bool TxtOpen() const { return m_txt.startSector != ~quint64(0); }
    bool StlOpen() const { return m_stl.startSector != ~quint64(0); }

    // Canon CIFF files open on their header and end at a root-heap trailer.
    struct CrwCandidate {
        quint64 startSector;
        bool bigEndian;
    };
    CrwCandidate m_crw[CrwSlots];
    // Sigma files walked section by section; positions are source offsets.
    struct X3fCandidate {
        quint64 startSector;
        quint64 next;
        quint64 lastSection;
        char state;
    };
    X3fCandidate m_x3f[X3fSlots];
    quint64 m_x3fLastSector = ~quint64(0);
    // The MPEG audio stream being followed; end is a source offset. form:
    // the version, layer and sampling rate bits of its first frame.
    struct Mp3Candidate {
        quint64 startSector = ~quint64(0);
        quint64 end = 0;
        quint32 duration = 0;
        quint32 skipped = 0;
        bool framed = false;
        bool tagged = false;
        quint8 form[2] = {0, 0};
    };
    Mp3Candidate m_mp3;
    quint64 m_mp3LastSector = ~quint64(0);
    // AC-3 streams; next is the offset of the next frame from the start sector.
    struct Ac3Candidate {
        quint64 startSector;
        quint64 next;
    };
    Ac3Candidate m_ac3[Ac3Slots];
    quint64 m_ac3LastSector = ~quint64(0);

    struct TiffWalk;
    bool WalkTiffDirectory(unsigned depth, quint32 offset, TiffWalk& walk);
    bool EndMp3Stream(quint64 end);


    // Archives followed across sectors.
    struct TarCandidate {
        quint64 startSector;
        quint64 size;
        bool ustar;
    };
    TarCandidate m_tar = {~quint64(0), 0, false};
    quint64 m_tarLastSector = ~quint64(0);
    struct XzCandidate {
        quint64 startSector;
        quint16 flags;
    };
    XzCandidate m_xz = {~quint64(0), 0};
    quint64 m_xzLastSector = ~quint64(0);
    quint64 m_bz2Start = ~quint64(0);
    Bzip2StreamWalker* m_bz2Walker = nullptr;
    quint64 m_bz2LastSector = ~quint64(0);

    // Database files followed page by page as the scan passes over them.
    struct FdbCandidate {
        quint64 startSector;
        quint32 size;
        quint16 pageSize;
    };
    FdbCandidate m_fdb = {~quint64(0), 0, 0};
    struct Db3Candidate {
        quint64 startSector;
        quint64 nextSector;
        quint16 sectorsPerPage;
    };
    Db3Candidate m_db3 = {~quint64(0), 0, 0};
    bool FdbOpen() const { return m_fdb.startSector != ~quint64(0); }
    bool Db3Open() const { return m_db3.startSector != ~quint64(0); }
    void InstallDatabaseDetectors();
    void ResetDatabaseState();
    bool WalkFdbPages();

    // ISO media pieces: a header-and-data part of length bytes, or a bare
    // media-data start (length all bits set).
    struct MovPiece {
        quint64 startSector;
        quint64 length;
    };
    MovPiece m_mov[MovSlots];
    // MPEG program streams; streamEnd and walk are offsets from startSector.
    struct MpgStream {
        quint64 startSector;
        quint64 streamEnd;
        quint64 walk;
        quint8 systemHeader;
        quint32 variant;
    };
    MpgStream m_mpg[MpgSlots];
    unsigned m_mpgBusy = 0;
    // A transport stream of 192-byte packets; offset from its start sector.
    struct MtsCandidate {
        quint64 startSector;
        quint64 offset;
        quint32 lastArrival;
        bool afterNull;
    };
    MtsCandidate m_mts;
    quint64 m_fbrStart = ~quint64(0);
    bool MpgOpen() const { return m_mpgBusy != 0; }
    bool MtsOpen() const { return m_mts.startSector != ~quint64(0); }
    bool FbrOpen() const { return m_fbrStart != ~quint64(0); }

    void InstallVideoDetectors();
    void ResetVideoState();
    // Whether the catalogue has the recovery program's three more rows.
    bool HasRecoveryRows() const { return m_builtInCount >= RecoveryBuiltInCount; }
    void RememberMovPiece(quint64 startSector, quint64 length);
    void DropMovPiece(unsigned slot);
    bool MovBarePiecesBefore(unsigned variant, quint64 boxStart, quint64 mdatSize);
    bool AdvanceMpgStream(unsigned slot);
    void InstallArchiveDetectors();
    void ResetArchiveState();

    // The last sector of the descriptor set of the last ISO image found.
    quint64 m_isoLastSector = ~quint64(0);
    // A binary STL followed triangle by triangle; next is a file offset.
    struct StlCandidate {
        quint64 startSector;
        quint64 next;
        quint32 left;
    };
    StlCandidate m_stl = {~quint64(0), 0, 0};
    quint64 m_stlLastSector = ~quint64(0);
    void InstallRecordDetectors();
    void ResetRecordState();
    bool StepStlCandidate();
    bool WalkVhdxRegion(quint64 offset, quint32 length, quint32* blockSize, bool* metadata, quint64* highestPayload,
                        bool* valid);
    void CloseBzip2Candidate(bool report);
    unsigned ZipVariant(quint64 fileStart, qint64 directory, quint64 directorySize, bool* complete);
    void InstallBuiltInDetectors();
    void InstallDocumentDetectors();
    void InstallRawDetectors();
    void InstallAudioDetectors();
    void ResetRawState();
    void ResetAudioState();
    void ResetDocumentState();
    bool OpenCompoundFile();
    void CloseCompoundFile(bool report);
    void CompoundFileSector(quint64 sectorNumber, quint32 offset, const unsigned char* bytes, unsigned length);
    // sectorKeyed: what SectorKeyedRows gave for the current sector, when known.
    bool RunDetectFunctions(const RowMask* sectorKeyed = nullptr);
    // The rows the sector's bytes offer by their keys.
    RowMask KeyedRows(const unsigned char* sector) const;
    // The same, without reading the keys where the bytes they read are zero.
    RowMask SectorKeyedRows(const unsigned char* sector) const;
    void CloseJpgCandidates();
    bool CloseC4dCandidate(bool report);
};

// ---- Shared format readers ----

// Whether the bytes equal the lower-case text, ignoring the case of ASCII letters.
bool EqualNoCase(const char* bytes, const char* lowerText, int length);

// The number of an ISO base media box type in the box type list (1 to 28),
// 255 for other types. For "ftyp" a known brand writes its "MOV" variant and
// gives 0; an unknown one gives 255. Both codes as the four bytes stand in
// the file (the first byte lowest).
quint8 ClassifyIsoBox(quint32 boxType, quint32 brand, int* variant);
// The box types ClassifyIsoBox knows, four bytes each as they stand in the file.
const char* IsoBoxTypeCodes(int* count);
// The reader position of the payload of the first box of that type among the
// sibling boxes in [start, start + length), 0 when there is none.
quint64 FindIsoBox(quint64 start, quint64 length, FileTypesBase* reader, quint32 type, bool zeroSizeStepsFour,
                   quint64* payloadSize);
// Whether source unpacks (method 0: stored, else raw deflate) to exactly
// destinationLength bytes whose CRC-32 is crc.
bool InflateBuffer(quint16 method, const quint8* source, unsigned sourceLength, void* destination,
                   unsigned destinationLength, quint32 crc);
// 21, 22 or 23: the "ZIP" variants of an iWork document (pages, numbers, key).
int ClassifyIWorkDocument(const QByteArray& data);
// The sector chain of a compound file from its first sector; false for a
// chain that leaves [0, highest], loops, cannot be read or grows past
// MaxCompoundFileChain sectors.
constexpr int MaxCompoundFileChain = 1 << 20;
bool ReadCompoundFileChain(quint32 firstSector, quint16 sectorShift, const QVector<quint32>& fatSectors,
                           quint32 highestSector, FileTypesBase* reader, QVector<quint32>* chain);
// The chain's sectors in one buffer; null when a sector cannot be read.
QByteArray ReadCompoundFileSectors(const QVector<quint32>& chain, unsigned sectorShift, FileTypesBase* reader);

// Runs the listed property parsers over the data the reader supplies.
void GetFileTypeProperties(quint64 size, FileTypesBase* reader, const QVector<int>& parsers, QStringList* names,
                           QVector<QVariant>* values);
// The parser rows of the built-in types a file name's extension stands for:
// each type's own extension and the other ones in common use for it ("tiff",
// "jpeg", "oga" ...), compared in lower case; empty for an unknown extension.
QVector<int> ExtensionParsers(const QString& extension);
