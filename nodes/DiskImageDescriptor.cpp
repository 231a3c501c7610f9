/*
 * Reads, writes and displays disk image descriptors: ini text in a .dim file, XML in an .xdim
 * file, or a record built around an image file itself. Descriptor::fromFile picks the reader by
 * suffix; for .dim it runs load, then loadIni, then inspectFirstFile, which asks the kernel about
 * the first chunk. Names read from a descriptor go through addListedFile and resolve, which checks
 * them on disk with an EntryLooker, and then append, which keeps m_files and m_listed in step.
 * loadIni and saveIni record their file in m_readFrom, and a later saveIni relies on that to
 * choose between updating and rewriting. The ini path reports failure by throwing GenericError,
 * while reading XML leaves its message in readError.
 */
#include "DiskImageDescriptor.h"

#include "ApplicationIdentity.h"
#include "ApplicationLog.h"
#include "GenericError.h"
#include "NodeDevice.h"
#include "NodeRoot.h"
#include "Paths.h"
#include "TextFunctions.h"
#include "Kernel/KernelPlatform.h"
#include "Kernel/cRoot.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSettings>
#include <QTextCodec>
#include <QXmlStreamReader>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace DiskImages {

namespace {

// Day comes before month. The same pattern writes the dates and parses them back, so a change here
// would turn the dates of existing descriptors into invalid ones.
const QString kDateFormat = QStringLiteral("dd/MM/yyyy hh:mm:ss");
// Far beyond any chunk list; a larger file is no descriptor and is not read
// into memory.
constexpr qint64 kMaxDescriptorBytes = 64ll << 20;

// An invalid date becomes an empty text, which QDateTime::fromString reads back as invalid, so an
// unset date survives being saved and loaded.
QString dateText(const QDateTime& date)
{
    return date.isValid() ? date.toString(kDateFormat) : QString();
}

// An ini descriptor's groups and keys as QSettings reads them. A file in the
// form the program writes (plain names, values without quotes, escapes,
// commas or comment marks, each key once, all in groups) is read directly:
// QSettings takes several times longer over a list of thousands of chunks.
// Any other file is read by QSettings itself.
class IniDocument {
public:
    // After construction just one store is in use: m_settings when it is set, otherwise m_groups.
    // The other methods choose their branch by testing m_settings.
    explicit IniDocument(const QString& file)
    {
        if (!readPlain(file)) {
            // readPlain can fail halfway and leave the groups it had already taken, so they are
            // dropped before QSettings takes over.
            m_groups.clear();
            m_settings.reset(new QSettings(file, QSettings::IniFormat));
            // The codec must be set before a key is asked for, or text outside ASCII would be
            // decoded with the default ini codec.
            m_settings->setIniCodec("UTF-8");
        }
    }

    QStringList childGroups() const
    {
        if (m_settings)
            return m_settings->childGroups();
        // QHash has no fixed order; sorting gives callers the same result whichever store answers.
        QStringList groups = m_groups.keys();
        std::sort(groups.begin(), groups.end());
        return groups;
    }
    void beginGroup(const QString& group)
    {
        // In the direct store a group replaces the current one and does not nest. Callers
        // therefore end one group before they begin the next, which QSettings needs too, since it
        // would join the names.
        m_group = group;
        if (m_settings)
            m_settings->beginGroup(group);
    }
    void endGroup()
    {
        m_group.clear();
        if (m_settings)
            m_settings->endGroup();
    }
    // The current group's keys in QSettings' order.
    QStringList childKeys() const
    {
        if (m_settings)
            return m_settings->childKeys();
        // An unknown group yields an empty hash here and so an empty key list, not an error.
        QStringList keys = m_groups.value(m_group).keys();
        std::sort(keys.begin(), keys.end());
        return keys;
    }
    bool contains(const QString& key) const
    {
        return m_settings ? m_settings->contains(key) : m_groups.value(m_group).contains(key);
    }
    // A value the ini format read as a list (it held commas) is one text here.
    QString text(const QString& key, const QString& fallback) const
    {
        if (!m_settings) {
            const auto group = m_groups.constFind(m_group);
            if (group == m_groups.constEnd())
                return fallback;
            const auto value = group->constFind(key);
            return value == group->constEnd() ? fallback : *value;
        }
        if (!m_settings->contains(key))
            return fallback;
        // QSettings splits an unquoted value at its commas, so a caption "Disk,old" arrives as two
        // items and is returned as "Disk, old"; the spacing around a comma is normalised, not
        // preserved.
        const QVariant value = m_settings->value(key);
        return value.type() == QVariant::StringList ? value.toStringList().join(QStringLiteral(", "))
                                                    : value.toString();
    }

private:
    // The accepted bytes are all ASCII, which is why readPlain may convert names with fromLatin1.
    // A percent sign, slash or space is refused because QSettings escapes or interprets it in key
    // names.
    static bool plainName(const QByteArray& name)
    {
        if (name.isEmpty())
            return false;
        for (const char c : name)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '-' || c == '.'))
                return false;
        return true;
    }
    // Bytes QSettings gives a meaning of their own in a value, or that it
    // trims or splits on.
    static bool plainValue(const QByteArray& value)
    {
        // QSettings marks typed values with a leading at sign, as in "@ByteArray(...)", and must
        // decode those itself.
        if (value.startsWith('@'))
            return false;
        for (const char c : value) {
            const uchar u = uchar(c);
            if (u < 0x20 || u == 0x7F || c == '"' || c == '\\' || c == ',' || c == ';' || c == '#' || c == '=' ||
                c == '%')
                return false;
        }
        return true;
    }

    // Returns false at the first thing that QSettings might read differently, and also when the
    // file cannot be opened. An empty file counts as plain and gives no groups.
    bool readPlain(const QString& file)
    {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = in.readAll();
        // A UTF-8 byte order mark is left to QSettings; here it would stick to the bracket of the
        // first group.
        if (bytes.startsWith("\xEF\xBB\xBF"))
            return false;
        QHash<QString, QString>* group = nullptr;
        int at = 0;
        while (at < bytes.size()) {
            // The last line may lack a newline and then ends with the data. The next start may lie
            // one past the size, which the loop condition allows for.
            int end = bytes.indexOf('\n', at);
            if (end < 0)
                end = bytes.size();
            QByteArray line = bytes.mid(at, end - at);
            at = end + 1;
            if (line.endsWith('\r'))
                line.chop(1);
            line = line.trimmed();
            if (line.isEmpty())
                continue;
            if (line.startsWith('[')) {
                const QByteArray name = line.mid(1, line.size() - 2);
                // QSettings gives the group "General" a special meaning, its keys belonging to no
                // group, so a file that has one is not read here.
                if (!line.endsWith(']') || !plainName(name) || name.compare("general", Qt::CaseInsensitive) == 0)
                    return false;
                const QString key = QString::fromLatin1(name);
                if (m_groups.contains(key))
                    return false;
                // The pointer leads into m_groups. It is taken anew for each group and nothing is
                // inserted into m_groups while it is in use, so it stays valid.
                group = &m_groups[key];
                continue;
            }
            // Splitting at the first equals sign is enough, as plainValue refuses a second one.
            // Comment lines fail here too: they have no equals sign, or their name contains a
            // character plainName rejects.
            const int equals = line.indexOf('=');
            if (!group || equals < 0)
                return false;
            const QByteArray name = line.left(equals).trimmed();
            const QByteArray value = line.mid(equals + 1).trimmed();
            if (!plainName(name) || !plainValue(value))
                return false;
            const QString key = QString::fromLatin1(name);
            // Which of two equal keys wins is for QSettings to decide.
            if (group->contains(key))
                return false;
            const QString text = QString::fromUtf8(value);
            // fromUtf8 puts the replacement character where bytes are not valid UTF-8, so its
            // presence means the text cannot be relied on to match the file.
            if (text.contains(QChar::ReplacementCharacter))
                return false;
            group->insert(key, text);
        }
        return true;
    }

    // Group name to key to value, filled by readPlain and consulted only while m_settings is null.
    QHash<QString, QHash<QString, QString>> m_groups;
    QString m_group;
    std::unique_ptr<QSettings> m_settings;
};

QString iniText(const IniDocument& ini, const QString& key, const QString& fallback = QString())
{
    return ini.text(key, fallback);
}

// Missing keys give the default, unreadable numbers 0.
quint64 iniNumber(const IniDocument& ini, const QString& key, quint64 fallback, bool* read = nullptr)
{
    bool ok = false;
    const bool present = ini.contains(key);
    // A present " 512 " gives 512 with read true; a present "12x" gives 0 with read false; a
    // missing key gives the fallback, also with read false. The flag thus says that a number was
    // really parsed, not that the key exists.
    const quint64 number = present ? iniText(ini, key).trimmed().toULongLong(&ok) : fallback;
    if (read)
        *read = ok;
    return ok || !present ? number : 0;
}

// Text that is no unsigned 32-bit number, including one above 4294967295, gives 0.
quint32 textNumber(const QString& text)
{
    return text.trimmed().toUInt();
}

// "FILE1=disk.001" gives "disk.001". Without an equals sign lastIndexOf returns -1, so the cut
// starts at 0 and the whole line is kept; readBareLayout needs that for lists with one bare name
// per line.
QString afterLastEquals(const QString& line)
{
    return line.mid(line.lastIndexOf(QLatin1Char('=')) + 1).trimmed();
}

// Old descriptors come from systems that wrote their own code page.
QString decodeLine(const QByteArray& bytes)
{
    static QTextCodec* utf8 = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state;
    // The converter state counts the invalid bytes. A lone 0xE9 is not valid UTF-8, so the whole
    // line is then taken as Latin-1, which maps any byte to a character and cannot fail.
    const QString text = utf8->toUnicode(bytes.constData(), bytes.size(), &state);
    return (state.invalidChars ? QString::fromLatin1(bytes) : text).trimmed();
}

// The name of a new image, carrying the date and time: one that no file in
// the folder starts with and that this process has not handed out before.
QString newImageName(const QString& folder)
{
    // The lock covers the whole search, so two threads cannot settle on the same name. handedOut
    // is needed because the name's file does not exist yet when the name is returned.
    static QMutex mutex;
    static QSet<QString> handedOut;
    const QMutexLocker lock(&mutex);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QDir dir(folder);
    for (int n = 1;; ++n) {
        // The first try is the bare stamp; further tries within the same second append -2, -3 and
        // so on. The folder must end with a slash, because it is joined to the name as plain text
        // below.
        const QString base = n == 1 ? QStringLiteral("di-%1").arg(stamp) : QStringLiteral("di-%1-%2").arg(stamp).arg(n);
        if (handedOut.contains(folder + base))
            continue;
        if (QFileInfo::exists(folder + base) ||
            !dir.entryList({base + QStringLiteral(".*")}, QDir::AllEntries | QDir::System | QDir::Hidden).isEmpty())
            continue;
        handedOut.insert(folder + base);
        return base;
    }
}

// A descriptor needs no document type; refusing one keeps entity declarations
// (and what they would expand to or fetch) out of the parse.
bool hasDocumentType(QIODevice* device)
{
    // A document type can only stand before the root element, so reading stops at the first
    // element. Broken XML also returns false and is left for the real parser to report. The device
    // has been read from afterwards, so the caller must rewind it.
    QXmlStreamReader reader(device);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            return true;
        case QXmlStreamReader::StartElement:
        case QXmlStreamReader::Invalid:
            return false;
        default:
            break;
        }
    }
    return false;
}

// Prefers the root that owns the node and falls back on the existing instance. The result may be
// null, and callers have to test it.
cRoot* storageRoot(const NodeCore* node = nullptr)
{
    NodeRoot* root = node ? NodeRoot::ownerOf(node) : nullptr;
    if (!root)
        root = NodeRoot::existingInstance();
    return root ? root->kernelRoot() : nullptr;
}

// Takes the translation context as an argument, so that the tables below can use contexts other
// than the one tr() of Descriptor would give.
QString translated(const char* context, const char* text)
{
    return QCoreApplication::translate(context, text);
}

} // namespace

Descriptor::Descriptor() = default;

Descriptor::Descriptor(const QString& path) : path(path)
{
    const QFileInfo info(path);
    // The path of an image itself becomes the first entry of the file list, while a descriptor is
    // never listed as its own chunk. A path that is not an existing file leaves the list empty.
    if (!path.isEmpty() && info.isFile() && info.suffix() != QLatin1String("dim") &&
        info.suffix() != QLatin1String("xdim"))
        addFile(info.absoluteFilePath());
}

Descriptor::Descriptor(NodeDevice* disk, const QString& folder)
{
    if (!disk)
        return;
    // An empty folder means the current directory. The closing slash added below is required by
    // newImageName.
    QString dir = normalizePath(QDir(folder.isEmpty() ? QDir::currentPath() : folder).absolutePath());
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    // Only a name is chosen here; nothing is written and the file list stays empty, so saveIni
    // refuses the record until a file has been added.
    path = dir + newImageName(dir) + QStringLiteral(".dim");
    caption = disk->text(NodePropertyId::Title);
    description =
        tr("Disk Image made by '%1', version %2").arg(ApplicationIdentity::productName, ApplicationIdentity::version);
    mediaType = quint32(disk->deviceType());
    kernelVersion = storageRoot(disk) ? GetKernelVersion() : translated("NodeRoot", "Undefined");
    bytesPerSector = disk->sectorSize();
    sectorsPerTrack = disk->sectorsPerTrack();
    tracksPerCylinder = disk->tracksPerCylinder();
    firstSector = disk->startSector();
    // The count runs from the start sector to the end: a start of 2048 with a total of 10000 gives
    // 7952. A start at or past the total gives 0, where the unsigned subtraction would wrap to a
    // huge number.
    const quint64 total = disk->sectorCount();
    sectorCount = firstSector < total ? total - firstSector : 0;
}

// ---- Files

QString Descriptor::folder() const
{
    // Without a path the result is empty, and resolve then works from the current directory.
    if (path.isEmpty())
        return QString();
    QString dir = QFileInfo(path).absolutePath();
    // The root folder already ends with a slash and must not get a second one.
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

// Looks entries up through the folder that holds them, kept open while
// names in a row share it: a chunk list names thousands of files in one
// folder, and walking each full path again costs more than the look itself.
// A looker told of a long list reads such a folder's names once instead and
// looks each name up among them, where a system call per name would cost
// several times more (what a listed link points to is still asked for). A
// folder holding far more entries than the list names is not listed.
// Also keeps the descriptor's own folder, asked for every relative name.
class Descriptor::EntryLooker {
public:
    // Missing stands for every failed lookup, and Other for whatever exists but is no regular
    // file: folders, devices, pipes and links that are not followed.
    enum class Entry { Missing, Regular, Other };

    // A listedNames of 0 means the folder is never read as a whole. The looker keeps a reference
    // to its descriptor, so it must not outlive it.
    explicit EntryLooker(const Descriptor& owner, int listedNames = 0) : m_owner(owner), m_listedNames(listedNames) {}
    ~EntryLooker() { closeFolder(); }
    // The looker owns m_fd, and a copy would close the same descriptor a second time.
    EntryLooker(const EntryLooker&) = delete;
    EntryLooker& operator=(const EntryLooker&) = delete;

    const QString& base()
    {
        // Computed at the first request and then kept, so the descriptor's path must not change
        // while a looker is in use.
        if (!m_baseKnown) {
            m_base = m_owner.folder();
            m_baseKnown = true;
        }
        return m_base;
    }

    // What lies at the path: what a link points to (follow) or the entry itself.
    Entry look(const QString& path, bool follow)
    {
        const QByteArray native = QFile::encodeName(path);
        const int slash = native.lastIndexOf('/');
        const QByteArray name = native.mid(slash + 1);
        const int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
        // These paths have no folder part to open, or end in something other than an ordinary
        // entry name, so they are looked up whole.
        if (slash < 0 || name.isEmpty() || name == "." || name == "..")
            return statAt(AT_FDCWD, native.constData(), flags);
        // The folder is opened once a second name in a row lies in it.
        const QByteArray folder = slash == 0 ? QByteArray("/") : native.left(slash);
        // For a/1, a/2, a/3 the first is looked up by its full path and merely remembers the
        // folder, the second opens it, and the third reuses the open folder. Names that alternate
        // between folders never open one.
        if (folder != m_folder) {
            closeFolder();
            m_folder = folder;
            return statAt(AT_FDCWD, native.constData(), flags);
        }
        if (m_fd < 0 && !m_openFailed) {
            // O_PATH gives a handle that serves only as a starting point for other calls and needs
            // no read permission on the folder. A failed open is remembered, so that it is not
            // tried again for every name.
            m_fd = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            m_openFailed = m_fd < 0;
            if (m_fd >= 0 && m_listedNames >= kListFrom)
                m_listed = readNames();
        }
        if (m_fd < 0)
            return statAt(AT_FDCWD, native.constData(), flags);
        if (m_listed) {
            // The listing is a snapshot taken when the folder was read; a file created later
            // counts as missing until another looker is used.
            const int found = findName(name);
            if (found < 0)
                return Entry::Missing;
            const unsigned char type = m_entries[size_t(found)].type;
            if (type == DT_REG)
                return Entry::Regular;
            // Two cases still need a system call: a file system that reports no entry types, and a
            // link whose target is wanted. Everything else is settled by the listed type.
            if (type != DT_UNKNOWN && (type != DT_LNK || !follow))
                return Entry::Other;
        }
        return statAt(m_fd, name.constData(), flags);
    }

    bool exists(const QString& path) { return look(path, true) != Entry::Missing; }

private:
    static constexpr int kListFrom = 64;        // names in the list
    static constexpr int kEntriesPerName = 16;  // a larger folder is not listed

    static Entry statAt(int folder, const char* name, int flags)
    {
        // Any failure counts as missing, which includes a folder that may not be searched and,
        // when links are followed, a link whose target is gone.
        struct stat info;
        if (::fstatat(folder, name, &info, flags) != 0)
            return Entry::Missing;
        return S_ISREG(info.st_mode) ? Entry::Regular : Entry::Other;
    }

    // The open folder's names and entry types, in one block of bytes with a
    // table of their places (thousands of names, none allocated alone);
    // false when they could not all be read or are too many.
    bool readNames()
    {
        clearNames();
        // m_fd was opened with O_PATH and cannot be read, so the folder is opened again through
        // it. Once fdopendir succeeds the new descriptor belongs to the listing and closedir
        // closes it; if it fails, it is closed by hand below.
        const int copy = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* listing = copy >= 0 ? ::fdopendir(copy) : nullptr;
        if (!listing) {
            if (copy >= 0)
                ::close(copy);
            return false;
        }
        // With 100 names in the descriptor, a folder with more than 1600 entries is given up, the
        // entries "." and ".." included in the count.
        const size_t most = size_t(m_listedNames) * kEntriesPerName;
        bool complete = true;
        // readdir returns null both at the end and on an error; only errno tells them apart, so it
        // must be zero beforehand.
        errno = 0;
        while (const dirent* entry = ::readdir(listing)) {
            if (m_entries.size() >= most) {
                complete = false;
                break;
            }
            const size_t length = std::strlen(entry->d_name);
            m_entries.push_back({quint32(m_nameBytes.size()), quint32(length), entry->d_type});
            m_nameBytes.insert(m_nameBytes.end(), entry->d_name, entry->d_name + length);
        }
        // errno is tested before closedir, which could change it. The size limit keeps the 32-bit
        // offsets in NameEntry valid.
        complete = complete && errno == 0 && m_nameBytes.size() <= 0xFFFFFFFFu;
        ::closedir(listing);
        if (!complete) {
            clearNames();
            return false;
        }
        // The slot count is a power of two, so that a mask can replace a division, and at least
        // twice the entries: 100 entries give 256 slots. The slots left empty are what ends the
        // search in findName.
        size_t slotCount = 16;
        while (slotCount < 2 * m_entries.size())
            slotCount *= 2;
        m_slots.assign(slotCount, -1);
        for (size_t i = 0; i < m_entries.size(); ++i) {
            size_t slot = nameHash(m_nameBytes.data() + m_entries[i].offset, m_entries[i].length) & (slotCount - 1);
            // On a collision the next slot is tried, wrapping round at the end; findName walks the
            // same way and has to stay in step with this.
            while (m_slots[slot] >= 0)
                slot = (slot + 1) & (slotCount - 1);
            m_slots[slot] = int(i);
        }
        return true;
    }

    // Names in a chunk folder differ in their last few digits only: the hash
    // is mixed so that the table's low bits differ too.
    static size_t nameHash(const char* bytes, size_t length)
    {
        // Both readNames and findName hash through here; if they differed, names present in the
        // table would not be found.
        quint64 h = qHashBits(bytes, length);
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        return size_t(h);
    }

    // The entry of the name, or -1.
    int findName(const QByteArray& name) const
    {
        // Valid only after readNames has succeeded, since the mask of an empty table would wrap
        // round. Equal hashes do not prove equal names, so length and bytes are compared as well.
        const size_t mask = m_slots.size() - 1;
        for (size_t slot = nameHash(name.constData(), size_t(name.size())) & mask; m_slots[slot] >= 0;
             slot = (slot + 1) & mask) {
            const NameEntry& entry = m_entries[size_t(m_slots[slot])];
            if (entry.length == quint32(name.size()) &&
                std::memcmp(m_nameBytes.data() + entry.offset, name.constData(), entry.length) == 0)
                return m_slots[slot];
        }
        return -1;
    }

    void clearNames()
    {
        m_entries.clear();
        m_nameBytes.clear();
        m_slots.clear();
    }

    // Puts back all state that depends on the folder, the failed open included, so that the next
    // folder starts afresh. m_folder is left alone; look sets it right after.
    void closeFolder()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_openFailed = false;
        m_listed = false;
        clearNames();
    }

    const Descriptor& m_owner;
    const int m_listedNames;
    QString m_base;
    bool m_baseKnown = false;
    // Folder of the last name looked up, which need not be open: m_fd stays -1 until a second name
    // follows in it.
    QByteArray m_folder;
    int m_fd = -1;
    bool m_openFailed = false;
    // True only when the listing is complete; only then does a name's absence from the table prove
    // that the file is missing.
    bool m_listed = false;
    // Holds a place in m_nameBytes and not a pointer, because the vector may move its bytes as it
    // grows. The names there have no terminating zero, so the length is needed.
    struct NameEntry {
        quint32 offset;
        quint32 length;
        unsigned char type;
    };
    std::vector<NameEntry> m_entries;
    std::vector<char> m_nameBytes;
    std::vector<int> m_slots;   // entry indexes by name hash, -1 empty
};

// The candidate for a name and what lies there (the entry itself, not what a
// symbolic link points to).
QString Descriptor::resolve(const QString& name, FileState* state, EntryLooker* looker) const
{
    // A caller with a single name gets a looker of its own; one with a list passes a shared looker
    // and gains from the folder that it keeps open.
    EntryLooker own(*this);
    EntryLooker& entries = looker ? *looker : own;
    const auto stateOf = [&entries](const QString& file) {
        switch (entries.look(file, false)) {
        case EntryLooker::Entry::Missing:
            return FileState::Missing;
        case EntryLooker::Entry::Regular:
            return FileState::Regular;
        default:
            return FileState::Other;
        }
    };
    const QString& base = entries.base();
    // The name is tried as written first, a relative one from the descriptor's folder. If nothing
    // is there, its last component is tried in that folder: for /img/a.dim listing "D:\old\b.001"
    // the second candidate is /img/b.001.
    QString candidate = QDir::cleanPath(name);
    if (QDir::isRelativePath(candidate))
        candidate = QDir::cleanPath((base.isEmpty() ? QDir::currentPath() + QLatin1Char('/') : base) + candidate);
    *state = stateOf(candidate);
    // Anything found ends the search, even if it is no regular file; the caller judges it by the
    // state. Without a folder there is no second place to look.
    if (*state != FileState::Missing || base.isEmpty())
        return candidate;
    // Moved with its descriptor, or written on a system with other separators.
    QString local = name;
    local.replace(QLatin1Char('\\'), QLatin1Char('/'));
    local = local.mid(local.lastIndexOf(QLatin1Char('/')) + 1);
    if (local.isEmpty())
        return candidate;
    candidate = QDir::cleanPath(base + local);
    *state = stateOf(candidate);
    // Returned even when nothing lies there: addFile lists the path regardless, and addListedFile
    // quotes it in its log message.
    return candidate;
}

// m_files holds the chunks in order and m_listed the same paths as a set, for a quick test of
// duplicates. A path added twice keeps its first place.
void Descriptor::append(const QString& file)
{
    if (m_listed.contains(file))
        return;
    m_listed.insert(file);
    m_files.append(file);
}

// The state is ignored on purpose of use: a file named by the program may not exist yet. Names
// that come from a descriptor go through addListedFile, which does check.
void Descriptor::addFile(const QString& name)
{
    if (name.isEmpty())
        return;
    FileState state;
    append(resolve(name, &state));
}

void Descriptor::addListedFile(const QString& name, const QString& source, EntryLooker* looker)
{
    if (name.isEmpty())
        return;
    FileState state;
    const QString file = resolve(name, &state, looker);
    // resolve looks at the entry itself, so a symbolic link is not Regular and is left out as
    // well. The remaining names keep their order.
    if (state == FileState::Regular) {
        append(file);
        return;
    }
    // A descriptor may come from anywhere: it must not turn a device node,
    // a folder or a pipe into an image.
    ApplicationLog::log(state == FileState::Missing
                            ? tr("Disk image file '%1' listed in '%2' is missing and is left out").arg(file, source)
                            : tr("'%1' listed in '%2' is not a regular file and is left out of the disk image")
                                  .arg(file, source),
                        2, 0x210);
}

// Both must be emptied together; a path left in m_listed would be refused by append although
// m_files no longer has it.
void Descriptor::clearFiles()
{
    m_files.clear();
    m_listed.clear();
}

// hasChecksum and not the value says whether a checksum exists, since 0 is a possible checksum.
void Descriptor::setChecksum(quint32 value)
{
    checksum = value;
    hasChecksum = true;
}

QString Descriptor::normalizedName() const
{
    QString name = m_files.isEmpty() ? path : m_files.first();
    // Must come before the single characters are replaced: "C:\img\a.vhd" becomes "C-img-a-vhd",
    // whereas replacing the backslash first would leave the colon in place.
    name.replace(QStringLiteral(":\\"), QStringLiteral("-"));
    for (QChar c : {QLatin1Char('\\'), QLatin1Char('/'), QLatin1Char(' '), QLatin1Char('.')})
        name.replace(c, QLatin1Char('-'));
    return sanitizeName(name);
}

// ---- Reading

Descriptor Descriptor::fromFile(const QString& path)
{
    if (path.isEmpty())
        return Descriptor();
    const QFileInfo info(path);
    // The constructor has already listed the path as a file, unless it is a descriptor; the
    // branches below only add what is known of it.
    Descriptor record(path);
    if (!info.isFile())
        return record;
    const QString suffix = info.suffix();
    if (suffix == QLatin1String("dim")) {
        // load can throw, and the exception passes on to the caller. The XML branch below does not
        // throw GenericError itself but returns a record with readError set.
        record.load(path);
    } else if (suffix == QLatin1String("xdim")) {
        record.readXmlFile(path);
    } else if (suffix == QLatin1String("vmdk")) {
        record.imageType = 4;
    } else if (suffix == QLatin1String("vhd")) {
        record.imageType = 3;
    } else if (cRoot* root = storageRoot()) {
        // Any other suffix is put to the kernel, if there is one. When it does not know the file,
        // the record keeps its defaults and goes on to the check for a disc.
        int type = 0;
        quint64 first = 0;
        quint64 count = 0;
        QString text;
        int sectorSize = 0;
        int media = 0;
        quint32 spt = 0;
        quint32 tpc = 0;
        QString source;
        QString version;
        QDateTime made;
        int blockSectors = 0;
        if (root->GetImageFileInfo(path, &type, &first, &count, &text, &sectorSize, &media, &spt, &tpc, &source,
                                   &version, &made, &blockSectors, nullptr)) {
            record.imageType = quint32(type);
            record.firstSector = first;
            record.sectorCount = count;
            record.description = text;
            record.bytesPerSector = quint32(sectorSize);
            record.mediaType = quint32(media);
            record.sectorsPerTrack = spt;
            record.tracksPerCylinder = tpc;
            record.sourceDevice = source;
            record.kernelVersion = version;
            record.created = made;
            record.sectorsPerBlock = quint32(blockSectors);
            record.compression = 0;
            record.addFile(info.absoluteFilePath());
            return record;
        }
    }
    // A disc's copy whose descriptors were not found is still read as a disc.
    if (suffix.compare(QLatin1String("iso"), Qt::CaseInsensitive) == 0 && record.imageType == 1) {
        // These are the CD\DVD entry of mediaTypes() and the usual sector size of a data disc.
        record.mediaType = 4;
        record.bytesPerSector = 2048;
    }
    return record;
}

void Descriptor::load(const QString& file)
{
    // Both checks come before the assignment below, so a missing or oversized file leaves this
    // record unchanged. Once past them, everything the record held is discarded.
    const QFileInfo info(file);
    if (!info.isFile())
        throw GenericError(tr("File '%1' is missing").arg(file), 0);
    if (info.size() > kMaxDescriptorBytes)
        throw GenericError(tr("File '%1' is too large to be a disk image descriptor").arg(file), 0);
    *this = Descriptor(file);
    loadIni(file);
    // Must follow loadIni: it needs the file list and fills description, created and kernelVersion
    // only where the descriptor left them empty.
    inspectFirstFile();
}

void Descriptor::loadIni(const QString& file)
{
    IniDocument ini(file);
    const QStringList groups = ini.childGroups();
    // Three layouts are told apart by their groups: "header" with numbered file keys, "PARAMS"
    // with its own key names, and otherwise bare lines.
    if (!groups.contains(QStringLiteral("header"))) {
        if (groups.contains(QStringLiteral("PARAMS"))) {
            ini.beginGroup(QStringLiteral("PARAMS"));
            // The current value serves as the default here, so a missing key leaves its field as
            // it was.
            description = iniText(ini, QStringLiteral("DESCRIPTION"), description);
            caption = iniText(ini, QStringLiteral("NAME"), caption);
            firstSector = iniNumber(ini, QStringLiteral("FIRST_SECTOR"), firstSector);
            sectorCount = iniNumber(ini, QStringLiteral("NUMBER_OF_SECTORS"), sectorCount);
            compression = quint8(iniNumber(ini, QStringLiteral("COMPRESSION"), compression));
            bytesPerSector = quint32(iniNumber(ini, QStringLiteral("BYTES_PER_SECTOR"), bytesPerSector));
            ini.endGroup();
            // The file is read a second time as text, because the line after "[check]" is a bare
            // checksum and not a key with a value.
            readParamsLayout(file);
        } else {
            readBareLayout(file);
        }
        // m_readFrom is not set for these two layouts, so saveIni will write the file whole in the
        // "header" form and not treat it as an update.
        return;
    }

    ini.beginGroup(QStringLiteral("header"));
    caption = iniText(ini, QStringLiteral("caption"), tr("Disk Image"));
    description = iniText(ini, QStringLiteral("description"));
    const QString client = iniText(ini, QStringLiteral("client"));
    const QString version = iniText(ini, QStringLiteral("version"));
    // Client "X" and version "2.1" give "X, Version: 2.1"; if one is missing, the comma is left
    // out.
    maker = client;
    if (!client.isEmpty() && !version.isEmpty())
        maker += QStringLiteral(", ");
    if (!version.isEmpty())
        maker += tr("Version: %1").arg(version);
    kernelVersion = iniText(ini, QStringLiteral("kernel"));
    created = QDateTime::fromString(iniText(ini, QStringLiteral("created")), kDateFormat);
    bool read = false;
    // "1234" is recorded as 1234. "4294967296" parses but exceeds 32 bits, so it counts as not
    // recorded and checksum becomes 0. A missing key also counts as not recorded and leaves the
    // default 4294967295 in checksum, so hasChecksum must be tested before the value is used.
    const quint64 sum = iniNumber(ini, QStringLiteral("checksum"), 0xFFFFFFFFu, &read);
    hasChecksum = read && sum <= 0xFFFFFFFFu;
    checksum = read && !hasChecksum ? 0 : quint32(sum);
    compression = quint8(iniNumber(ini, QStringLiteral("compression"), 0));
    updated = QDateTime::fromString(iniText(ini, QStringLiteral("updated")), kDateFormat);
    valid = iniText(ini, QStringLiteral("valid")) == QLatin1String("true");
    validated = QDateTime::fromString(iniText(ini, QStringLiteral("validated")), kDateFormat);
    firstSector = iniNumber(ini, QStringLiteral("sector_first"), 0);
    sectorCount = iniNumber(ini, QStringLiteral("sector_total"), 0);
    imageType = quint32(iniNumber(ini, QStringLiteral("type"), 0));
    mediaType = quint32(iniNumber(ini, QStringLiteral("media"), 0));
    bytesPerSector = quint32(iniNumber(ini, QStringLiteral("bps"), 0));
    sectorsPerTrack = quint32(iniNumber(ini, QStringLiteral("spt"), 0));
    tracksPerCylinder = quint32(iniNumber(ini, QStringLiteral("tpc"), 0));
    ini.endGroup();

    // The numbered keys in the order of their numbers, whatever the file's order.
    ini.beginGroup(QStringLiteral("files"));
    std::vector<std::pair<quint64, QString>> numbered;
    for (const QString& key : ini.childKeys()) {
        bool ok = false;
        // "file_12" gives 12. Keys without a readable number after the prefix, such as "count",
        // are skipped; the list's length comes from the keys themselves.
        const quint64 number = key.startsWith(QLatin1String("file_")) ? key.midRef(5).toULongLong(&ok) : 0;
        if (ok)
            numbered.emplace_back(number, key);
    }
    // The keys arrive sorted as text, with file_10 before file_2, and chunks in that order would
    // describe a different image. Equal numbers, as in file_1 and file_01, stay in key order.
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    clearFiles();
    // The number of names lets the looker decide whether to read the chunk folder as a whole.
    EntryLooker looker(*this, int(numbered.size()));
    for (const auto& entry : numbered)
        addListedFile(iniText(ini, entry.second), file, &looker);
    ini.endGroup();
    // Marks the record as read from this file, so that saving to the same path updates it and
    // keeps its making data.
    m_readFrom = QFileInfo(file).absoluteFilePath();
}

// "[files]" lists "FILEn=name" lines, "[check]" is followed by the checksum as
// two groups of four hexadecimal digits.
void Descriptor::readParamsLayout(const QString& file)
{
    clearFiles();
    QFile text(file);
    // A file that cannot be opened leaves the record without files and raises no error.
    if (!text.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    // The number of names is not known in advance, so this looker never lists a folder.
    EntryLooker looker(*this);
    bool inFiles = false;
    bool checkNext = false;
    while (!text.atEnd()) {
        const QString line = decodeLine(text.readLine());
        // The line after "[check]" is consumed whatever it holds. "12AB-34CD" gives 12AB as the
        // high half and, past the separator, 34CD as the low half, together 0x12AB34CD.
        if (checkNext) {
            checkNext = false;
            bool ok = false;
            const quint32 high = line.left(4).toUInt(&ok, 16);
            checksum = 0;
            hasChecksum = ok;
            if (ok) {
                checksum = high << 16;
                const quint32 low = line.mid(5).toUInt(&ok, 16);
                if (ok)
                    checksum += low & 0xFFFF;
            }
            continue;
        }
        if (line.compare(QLatin1String("[files]"), Qt::CaseInsensitive) == 0) {
            inFiles = true;
        } else if (line.compare(QLatin1String("[check]"), Qt::CaseInsensitive) == 0) {
            inFiles = false;
            checkNext = true;
        } else if (line.startsWith(QLatin1Char('['))) {
            inFiles = false;
        } else if (inFiles && line.startsWith(QLatin1String("FILE"), Qt::CaseInsensitive)) {
            // Files are taken in the order of their lines; the number after FILE is not looked at.
            addListedFile(afterLastEquals(line), file, &looker);
        }
    }
}

// Plain "key=value" lines, then "[files]" and one file per line to the end.
void Descriptor::readBareLayout(const QString& file)
{
    QFile text(file);
    if (!text.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    EntryLooker looker(*this);
    bool inFiles = false;
    while (!text.atEnd()) {
        const QString line = decodeLine(text.readLine());
        if (inFiles) {
            // Once the list has begun it runs to the end of the file, and lines that look like a
            // section are taken as names too. Empty lines are dropped by addListedFile.
            addListedFile(afterLastEquals(line), file, &looker);
        } else if (line == QLatin1String("[files]")) {
            inFiles = true;
        } else if (line.contains(QLatin1Char('='))) {
            // Keys are matched by how the line starts, with case respected; lines with other keys
            // are ignored.
            const quint32 value = textNumber(afterLastEquals(line));
            if (line.startsWith(QLatin1String("type")))
                imageType = value;
            else if (line.startsWith(QLatin1String("compression")))
                compression = quint8(value);
            else if (line.startsWith(QLatin1String("media")))
                mediaType = value;
            else if (line.startsWith(QLatin1String("bps")))
                bytesPerSector = value;
            else if (line.startsWith(QLatin1String("spt")))
                sectorsPerTrack = value;
        }
    }
}

// The first file says what kind of image the list holds.
void Descriptor::inspectFirstFile()
{
    cRoot* root = storageRoot();
    if (m_files.isEmpty() || !root)
        return;
    int type = 0;
    QString text;
    QString source;
    QString version;
    QDateTime made;
    // The sector range and the geometry are not asked for, so those from the descriptor stay.
    const bool known = root->GetImageFileInfo(m_files.first(), &type, nullptr, nullptr, &text, nullptr, nullptr, nullptr,
                                              nullptr, &source, &version, &made, nullptr, nullptr);
    sourceDevice = source;
    if (!known) {
        // A first file the kernel does not recognise is treated as raw data.
        imageType = 1;
        return;
    }
    imageType = quint32(type);
    // What the descriptor says takes precedence; the image's own header only fills the gaps.
    if (description.isEmpty())
        description = text;
    if (!created.isValid())
        created = made;
    if (kernelVersion.isEmpty())
        kernelVersion = version;
}

void Descriptor::readXmlFile(const QString& file)
{
    QFile xml(file);
    QDomDocument document;
    QString error;
    // Set only by the parser, so a line of 0 after the checks means that the failure came earlier
    // and the message quotes no position.
    int line = 0;
    int column = 0;
    if (xml.size() > kMaxDescriptorBytes) {
        error = tr("the file is too large");
    } else if (!xml.open(QIODevice::ReadOnly)) {
        error = xml.errorString();
    } else if (hasDocumentType(&xml)) {
        // The check has read part of the file, so the next step must seek back to the start before
        // it parses.
        error = tr("a document type declaration is not accepted");
    } else if (xml.seek(0) && document.setContent(&xml, false, &error, &line, &column)) {
        loadXml(SettingsXmlElement(document.documentElement(), nullptr));
        return;
    }
    // Reported, never replaced: the file may be all that describes the image.
    readError = line > 0 ? tr("%1 (line %2, column %3)").arg(error).arg(line).arg(column) : error;
    ApplicationLog::log(tr("Disk image descriptor '%1' cannot be read: %2").arg(file, readError), 4, 0x210);
}

// ---- Writing

void Descriptor::save(const QString& target)
{
    // Any other suffix writes nothing and raises no error. Suffixes are compared with case
    // respected, as in fromFile.
    const QString suffix = QFileInfo(target).suffix();
    if (suffix == QLatin1String("dim"))
        saveIni(target);
    else if (suffix == QLatin1String("xdim"))
        saveXmlFile(target);
}

void Descriptor::saveIni(const QString& target)
{
    const QString absolute = QFileInfo(target).absoluteFilePath();
    // Rewriting the file this record was read from keeps what it says of the
    // image's making; any other file is written whole, so that nothing of an
    // earlier image (its checksum, its chunks) survives in it.
    const bool update = QFileInfo::exists(target) && absolute == m_readFrom;
    // QSettings reads the file before it writes: a named pipe would hold it.
    QString what;
    if (!Platform::IsPlainFile(target, &what))
        throw GenericError(tr("Unable to write the descriptor; %1").arg(what), 0);
    QSettings ini(target, QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    if (!update)
        ini.clear();
    ini.beginGroup(QStringLiteral("header"));
    if (update) {
        // An update adds only this date from the making data; caption, description, client,
        // version, kernel, creation date, checksum and compression stay as the file has them,
        // whatever the record now holds.
        updated = QDateTime::currentDateTime();
        ini.setValue(QStringLiteral("updated"), dateText(updated));
    } else {
        ini.setValue(QStringLiteral("caption"), caption);
        ini.setValue(QStringLiteral("description"), description);
        ini.setValue(QStringLiteral("client"), ApplicationIdentity::productName);
        ini.setValue(QStringLiteral("version"), ApplicationIdentity::version);
        ini.setValue(QStringLiteral("kernel"), kernelVersion);
        ini.setValue(QStringLiteral("created"), dateText(created));
        if (hasChecksum)
            ini.setValue(QStringLiteral("checksum"), QString::number(checksum));
        ini.setValue(QStringLiteral("compression"), QString::number(compression));
    }
    // The result of a validation is written only together with its date; without one, an existing
    // entry in an updated file is left alone.
    if (validated.isValid()) {
        ini.setValue(QStringLiteral("valid"), valid ? QStringLiteral("true") : QStringLiteral("false"));
        ini.setValue(QStringLiteral("validated"), dateText(validated));
    }
    ini.setValue(QStringLiteral("sector_first"), QString::number(firstSector));
    ini.setValue(QStringLiteral("sector_total"), QString::number(sectorCount));
    ini.setValue(QStringLiteral("type"), QString::number(imageType));
    ini.setValue(QStringLiteral("media"), QString::number(mediaType));
    ini.setValue(QStringLiteral("bps"), QString::number(bytesPerSector));
    ini.setValue(QStringLiteral("spt"), QString::number(sectorsPerTrack));
    ini.setValue(QStringLiteral("tpc"), QString::number(tracksPerCylinder));
    ini.endGroup();
    if (m_files.isEmpty()) {
        // The header reaches the disk before the error is thrown. In a file being updated the old
        // list is still there, as it is removed only further down.
        ini.sync();
        throw GenericError(tr("Raw Disk Image file(s) are missing. Unable to save Disk Image"), 0);
    }
    // Without this a shorter list would keep old keys: after five files and now three, file_4 and
    // file_5 would remain, and loadIni would read them as chunks.
    ini.remove(QStringLiteral("files"));
    ini.beginGroup(QStringLiteral("files"));
    ini.setValue(QStringLiteral("count"), QString::number(m_files.size()));
    for (int i = 0; i < m_files.size(); ++i)
        ini.setValue(QStringLiteral("file_%1").arg(i + 1), m_files.at(i));
    ini.endGroup();
    ini.sync();
    // QSettings does not throw or return a result when writing; the status after sync is where a
    // failure shows.
    if (ini.status() != QSettings::NoError)
        throw GenericError(tr("Unable to write the disk image descriptor '%1'").arg(target), 0);
    // From now on the target counts as this record's own file, and the next save to it is an
    // update.
    m_readFrom = absolute;
}

void Descriptor::saveXmlFile(const QString& target)
{
    SettingsXml document(target);
    SettingsXmlElement root = document.root();
    // The element is not asked to save itself, because document.save() below does it and gives the
    // result that is checked.
    if (!root.isNull())
        saveXml(root, false);
    if (root.isNull() || !document.save())
        throw GenericError(tr("Unable to write the disk image descriptor '%1'").arg(target), 0);
}

// ---- XML form

void Descriptor::saveXml(SettingsXmlElement element, bool saveDocument)
{
    const SettingsXmlElement image = element.child(QStringLiteral("image"));
    image.writeAttribute(QStringLiteral("id"), id);
    image.writeAttribute(QStringLiteral("type"), uint(imageType));
    image.writeAttribute(QStringLiteral("media"), uint(mediaType));
    image.writeAttribute(QStringLiteral("compression"), uint(compression));
    // Absent means "no checksum recorded", which 0 would not say.
    if (hasChecksum)
        image.writeAttribute(QStringLiteral("checksum"), uint(checksum));
    else
        image.removeAttribute(QStringLiteral("checksum"));
    image.child(QStringLiteral("title")).setText(caption);
    image.child(QStringLiteral("desc")).setText(description);
    const SettingsXmlElement geometry = image.child(QStringLiteral("geometry"));
    geometry.writeAttribute(QStringLiteral("bps"), uint(bytesPerSector));
    geometry.writeAttribute(QStringLiteral("spt"), uint(sectorsPerTrack));
    geometry.writeAttribute(QStringLiteral("tpc"), uint(tracksPerCylinder));
    geometry.writeAttribute(QStringLiteral("spb"), uint(sectorsPerBlock));
    const SettingsXmlElement range = image.child(QStringLiteral("range"));
    // Written as text because sector numbers are 64-bit: a uint would cut them from 4294967296 on,
    // which is 2 TiB at 512 bytes per sector.
    range.writeAttribute(QStringLiteral("offset"), QString::number(firstSector));
    range.writeAttribute(QStringLiteral("size"), QString::number(sectorCount));
    const SettingsXmlElement chunks = image.child(QStringLiteral("chunks"));
    chunks.clear(false);
    chunks.writeAttribute(QStringLiteral("chunk"), QString::number(chunkSize));
    chunks.setChildTexts(QStringLiteral("file"), m_files);
    if (saveDocument)
        element.save();
}

void Descriptor::loadXml(SettingsXmlElement element)
{
    const SettingsXmlElement image = element.child(QStringLiteral("image"));
    id = image.readString({QStringLiteral("id"), QString()});
    // The defaults here and below are those of resetDefaults, and the two have to be changed
    // together.
    imageType = image.readUInt16({QStringLiteral("type"), 1});
    mediaType = image.readUInt16({QStringLiteral("media"), 2});
    compression = image.readUInt8({QStringLiteral("compression"), 0});
    // The presence of the attribute decides, so a stored 0 is a checksum and a missing one is not.
    hasChecksum = image.element().hasAttribute(QStringLiteral("checksum"));
    checksum = image.readUInt({QStringLiteral("checksum"), 0});
    caption = image.child(QStringLiteral("title")).text();
    description = image.child(QStringLiteral("desc")).text();
    const SettingsXmlElement geometry = image.child(QStringLiteral("geometry"));
    bytesPerSector = geometry.readUInt({QStringLiteral("bps"), 512});
    sectorsPerTrack = geometry.readUInt({QStringLiteral("spt"), 63});
    tracksPerCylinder = geometry.readUInt({QStringLiteral("tpc"), 255});
    sectorsPerBlock = geometry.readUInt({QStringLiteral("spb"), 0});
    const SettingsXmlElement range = image.child(QStringLiteral("range"));
    firstSector = range.readUInt64({QStringLiteral("offset"), 0});
    sectorCount = range.readUInt64({QStringLiteral("size"), 0});
    const SettingsXmlElement chunks = image.child(QStringLiteral("chunks"));
    chunkSize = chunks.readUInt64({QStringLiteral("chunk"), SingleFile});
    clearFiles();
    // Used only in log messages: a record without a path of its own is named by the element it was
    // read from.
    const QString source = path.isEmpty() ? element.tagName() : path;
    for (const SettingsXmlElement& file : chunks.children()) {
        if (!file.isNull())
            addListedFile(file.text(), source);
    }
}

// Resets the fields that loadXml reads. The path, the maker, the source device, the dates and
// readError are not touched.
void Descriptor::resetDefaults()
{
    imageType = 1;
    mediaType = 2;
    compression = 0;
    checksum = 0;
    hasChecksum = false;
    id.clear();
    caption.clear();
    description.clear();
    bytesPerSector = 512;
    sectorsPerTrack = 63;
    tracksPerCylinder = 255;
    sectorsPerBlock = 0;
    firstSector = 0;
    sectorCount = 0;
    chunkSize = SingleFile;
    clearFiles();
}

// ---- Information tree

PropertyItem* Descriptor::properties()
{
    // The tree is allocated here and the record keeps no pointer to it.
    auto* root = new PropertyItem(tr("Disk Image Info"));
    // Without a path a lone file stands in for it; with several files there is no single name and
    // the entry is shown as not set.
    const QString name = !path.isEmpty() ? path : m_files.size() == 1 ? m_files.first() : QString();
    root->addItem(tr("File name"), name.isEmpty() ? tr("File name is not set!") : name,
                  name.isEmpty() || !QFileInfo::exists(name) ? PropertyItem::Critical : PropertyItem::Normal);
    if (!readError.isEmpty())
        root->addItem(tr("Read error"), readError, PropertyItem::Critical);
    if (!path.isEmpty() && !m_files.isEmpty()) {
        PropertyItem* chunks = root->addGroup(tr("Disk Image file chunks"));
        for (int i = 0; i < m_files.size(); ++i)
            chunks->addItem(tr("File-%1").arg(i + 1), m_files.at(i));
    }
    root->addItem(tr("Description"), description);
    root->addItem(tr("Made by"), maker);
    if (kernelVersion.isEmpty())
        root->addItem(tr("Kernel version"), tr("Not Varnu Disk Image"), PropertyItem::Warning);
    else
        root->addItem(tr("Kernel version"), kernelVersion);
    if (!sourceDevice.isEmpty())
        root->addItem(tr("Source device"), sourceDevice);
    if (created.isValid())
        root->addItem(tr("Date Created"), dateText(created));
    if (validated.isValid())
        root->addItem(tr("Date Validated"), dateText(validated));
    if (updated.isValid())
        root->addItem(tr("Date Updated"), dateText(updated));
    PropertyItem* geometry = root->addGroup(tr("Image Geometry"));
    geometry->addItem(tr("Image Type"), imageTypeText(imageType));
    geometry->addItem(tr("Compression Level"), compressionLevelText(compression));
    geometry->addItem(tr("Media type"), mediaTypeText(mediaType));
    geometry->addItem(tr("First Sector"), QString::number(firstSector));
    geometry->addItem(tr("Total Sectors"), QString::number(sectorCount));
    geometry->addItem(tr("Bytes per Sector"), QString::number(bytesPerSector));
    geometry->addItem(tr("Sectors per Track"), QString::number(sectorsPerTrack));
    geometry->addItem(tr("Tracks per Cylinder"), QString::number(tracksPerCylinder));
    // The same two groups of four digits that readParamsLayout reads: 0x0012AB34 is shown as
    // 0012-AB34, with leading zeros kept.
    root->addItem(tr("Checksum"), hasChecksum ? QStringLiteral("%1-%2")
                                                    .arg(checksum >> 16, 4, 16, QLatin1Char('0'))
                                                    .arg(checksum & 0xFFFF, 4, 16, QLatin1Char('0'))
                                                    .toUpper()
                                              : tr("Not recorded"));
    if (m_files.size() > 1) {
        PropertyItem* files = root->addGroup(tr("Image Files"));
        // Told the number of files, so a long chunk list in one folder is checked from a single
        // listing. exists follows links, unlike the check made while a descriptor is read.
        EntryLooker looker(*this, m_files.size());
        for (int i = 0; i < m_files.size(); ++i) {
            const QString& file = m_files.at(i);
            if (looker.exists(file))
                files->addItem(tr("File %1").arg(i + 1), file, PropertyItem::Success);
            else
                files->addItem(tr("File %1").arg(i + 1), tr("%1 is missing!").arg(file), PropertyItem::Critical);
        }
    }
    return root;
}

// ---- Value tables

const QMap<quint64, QString>& Descriptor::chunkSizes()
{
    // Built at the first call and kept, as are the tables below, so a language changed later does
    // not reach these texts. The sizes are exact byte limits: 2147483647 is one byte less than 2
    // GB, and 4700372992 is 2295104 sectors of 2048 bytes.
    static const QMap<quint64, QString> table = {
        {680525824ull, translated("ChunkPredefined", "650 MB [CD size]")},
        {732954624ull, translated("ChunkPredefined", "700 MB [CD size]")},
        {2147483647ull, translated("ChunkPredefined", "2 GB DOS")},
        {4700372992ull, translated("ChunkPredefined", "4.7 GB DVD-5")},
        {8543666176ull, translated("ChunkPredefined", "8.5 GB DVD-9")},
        {SingleFile, translated("ChunkPredefined", "Single File (no chunks)")},
    };
    return table;
}

const QMap<quint32, QString>& Descriptor::compressionLevels()
{
    // Only these levels have a name; a level in between, such as 6, is shown as "Unknown" by
    // compressionLevelText but is still stored as it is.
    static const QMap<quint32, QString> table = {
        {0, translated("CompressionLevel", "None [Raw Data]")}, {2, translated("CompressionLevel", "Fast")},
        {5, translated("CompressionLevel", "Medium")},          {7, translated("CompressionLevel", "High")},
        {9, translated("CompressionLevel", "Highest")},
    };
    return table;
}

const QMap<quint32, QString>& Descriptor::imageTypes()
{
    // The numbers are stored in descriptors and used directly in fromFile, 3 for .vhd and 4 for
    // .vmdk, so existing entries must keep theirs.
    static const QMap<quint32, QString> table = {
        {1, translated("ImageType", "Raw Data Disk Image [Default]")},
        {2, translated("ImageType", "Varnu Disk Image")},
        {3, translated("ImageType", "Virtual PC Disk Image")},
        {4, translated("ImageType", "Virtual Machine (VMWare) Disk Image")},
    };
    return table;
}

const QMap<quint32, QString>& Descriptor::mediaTypes()
{
    // These numbers are stored in descriptors too; fromFile sets 4 for an .iso that was not
    // recognised.
    static const QMap<quint32, QString> table = {
        {0, translated("MediaType", "Unknown")},          {1, translated("MediaType", "Floppy Drive")},
        {2, translated("MediaType", "Fixed Hard Drive")}, {3, translated("MediaType", "Removable")},
        {4, translated("MediaType", "CD\\DVD ROM")},
    };
    return table;
}

QString Descriptor::chunkSizeText(quint64 size)
{
    // Only an exact match has a name; a size one byte off a listed one is "Unknown".
    return chunkSizes().value(size, translated("ChunkPredefined", "Unknown"));
}

QString Descriptor::compressionLevelText(quint32 level)
{
    return compressionLevels().value(level, translated("CompressionLevel", "Unknown"));
}

QString Descriptor::imageTypeText(quint32 type)
{
    return imageTypes().value(type, translated("ImageType", "Unknown"));
}

QString Descriptor::mediaTypeText(quint32 type)
{
    return mediaTypes().value(type, translated("MediaType", "Unknown"));
}

}
