// Listing every entry of a FAT32 image holding 100,000 files in 100 folders
// (long names, times spread over ten years, one 4 KiB cluster per file): the
// kernel (this program started again with --list) against "mdir -/" of mtools.
// Both are whole processes that mount the image, count its free space, walk
// every folder and write one line per entry to /dev/null, over the same image
// in the page cache. Paired rounds, the order alternating, after one warm-up
// pair; every figure is a median.
// Prints BENCH fat-list-100k ratio_to_mdir=<our seconds / mdir's seconds> ...

#include "BenchListing.h"
#include "BenchSupport.h"

#include "CDevice.h"
#include "CEntry.h"
#include "CVolume.h"
#include "Root/CRoot.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVector>

#include <cstdio>

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 1000;
// Each folder is itself a listed entry, so the count is 100 * 1001 = 100,100. The root is not
// counted, as neither listing is expected to name it.
constexpr int kEntries = kFolders * (kFilesPerFolder + 1);
constexpr int kRounds = 11;
// In units of 1024 bytes, as mkfs.fat takes its block count, so this is 512 MiB or 131,072
// clusters of 4 KiB before the FATs are taken off. The tree needs 2 + 100 * (16 + 1000) = 101,602
// of them; raising the file counts means raising this too.
constexpr const char* kImageKiB = "524288";

using Bench::Tool;

void PutLE(char* at, quint32 value, int bytes)
{
    // Shifting puts the low byte first on any host. Bytes of value above the given count are
    // dropped, and the count must not exceed 4, the width of value.
    for (int i = 0; i < bytes; ++i)
        at[i] = char(value >> (8 * i));
}

quint32 GetLE(const QByteArray& bytes, int at, int size)
{
    quint32 value = 0;
    // The cast to quint8 comes first because char may be signed: a byte such as 0x80 would
    // otherwise spread ones over the higher bytes.
    for (int i = 0; i < size; ++i)
        value |= quint32(quint8(bytes[at + i])) << (8 * i);
    return value;
}

quint8 Checksum(const char* name11)
{
    // Rotates the sum right by one bit and adds the next byte, over all 11 bytes with their
    // padding spaces. For "F00..." it goes 0x46, then 0x23 + 0x30 = 0x53, then 0x80 + 0x29 + 0x30
    // = 0xD9. The long-name piece carries the result, which ties it to the short record behind it.
    quint8 sum = 0;
    for (int i = 0; i < 11; ++i)
        sum = quint8(((sum & 1) << 7) + (sum >> 1) + quint8(name11[i]));
    return sum;
}

// A moment in FAT's packed form, ready for the two 16-bit fields of a directory record.
struct DosStamp {
    quint16 time, date;
};

DosStamp Stamp(const QDate& day, int second)
{
    // Hours start at bit 11, minutes at bit 5, and the low five bits count two-second steps, so
    // odd seconds round down. Second 36002 is 10:00:02 and gives 10 << 11 | 1 = 0x5001; 1 January
    // 2015 gives 35 << 9 | 1 << 5 | 1 = 0x4621. Years before 1980 cannot be held.
    return {quint16((second / 3600) << 11 | (second / 60 % 60) << 5 | (second % 60) / 2),
            quint16((day.year() - 1980) << 9 | day.month() << 5 | day.day())};
}

// A long-name piece for a name of at most 13 characters, then its short record.
void AppendEntry(QByteArray* folder, const QString& longName, const char* name11, quint8 attributes,
                 quint32 cluster, quint32 size, DosStamp modified, DosStamp created)
{
    char piece[32] = {};
    // Sequence number 1 with the 0x40 bit of the last piece: the whole name sits in this one
    // piece, hence the limit of 13 characters.
    piece[0] = 0x41;
    // The attribute value that marks a long-name piece and lets readers of short names pass over
    // it.
    piece[11] = 0x0F;
    piece[13] = char(Checksum(name11));
    // The 13 UTF-16 units lie in runs of 5, 6 and 2, around the attribute, type and checksum bytes
    // at 11 to 13 and the cluster field at 26, which stays zero here.
    static const int offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (int i = 0; i < 13; ++i) {
        // One zero unit ends a shorter name and 0xFFFF fills the rest: "folder-000" has its zero
        // at index 10 and filler at 11 and 12. "file-0000.dat" fills all 13 units and gets no
        // terminator.
        const quint32 unit = i < longName.size() ? longName[i].unicode() : i == longName.size() ? 0 : 0xFFFF;
        PutLE(piece + offsets[i], unit, 2);
    }
    folder->append(piece, 32);
    char record[32] = {};
    memcpy(record, name11, 11);
    record[11] = char(attributes);
    PutLE(record + 14, created.time, 2);
    PutLE(record + 16, created.date, 2);
    // The last-access field, which holds a date without a time, takes the modification date.
    PutLE(record + 18, modified.date, 2);
    // FAT32 splits the first cluster: the high half goes here and the low half at offset 26.
    PutLE(record + 20, cluster >> 16, 2);
    PutLE(record + 22, modified.time, 2);
    PutLE(record + 24, modified.date, 2);
    PutLE(record + 26, cluster & 0xFFFF, 2);
    PutLE(record + 28, size, 4);
    folder->append(record, 32);
}

// mkfs.fat makes the empty volume; the folders, files and FAT are written
// here, since mcopy takes a quarter of an hour for 100,000 long names.
bool MakeImage(const QString& image)
{
    QProcess mkfs;
    mkfs.start(Tool(QStringLiteral("mkfs.fat")),
               {QStringLiteral("-C"), QStringLiteral("-F"), QStringLiteral("32"), QStringLiteral("-s"),
                QStringLiteral("8"), image, QString::fromLatin1(kImageKiB)});
    if (!mkfs.waitForFinished(600000) || mkfs.exitStatus() != QProcess::NormalExit || mkfs.exitCode() != 0)
        return false;
    QFile file(image);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    // The layout is taken from the boot sector mkfs.fat wrote, so its choice of reserved sectors
    // and FAT size need not be known here.
    const QByteArray boot = file.read(512);
    const quint32 clusterSectors = quint8(boot[13]);
    const quint32 reserved = GetLE(boot, 14, 2);
    const quint32 fats = quint8(boot[16]);
    const quint32 totalSectors = GetLE(boot, 32, 4);
    const quint32 fatSectors = GetLE(boot, 36, 4);
    const quint32 rootCluster = GetLE(boot, 44, 4);
    const quint32 infoSector = GetLE(boot, 48, 2);
    const quint32 dataStart = reserved + fats * fatSectors;
    const quint32 clusters = (totalSectors - dataStart) / clusterSectors;
    const qint64 clusterBytes = qint64(clusterSectors) * 512;
    if (clusterSectors == 0 || rootCluster != 2)
        return false;

    file.seek(qint64(reserved) * 512);
    // Cluster numbers start at 2, so the table has two entries more than there are clusters. Those
    // first two hold reserved values and are carried over; the others are built anew from zero,
    // which means free.
    const QByteArray firstFat = file.read(qint64(clusters + 2) * 4);
    QVector<quint32> fat(int(clusters + 2), 0);
    fat[0] = GetLE(firstFat, 0, 4);
    fat[1] = GetLE(firstFat, 4, 4);
    quint32 next = rootCluster;
    auto offsetOf = [&](quint32 cluster) { return (qint64(dataStart) + qint64(cluster - 2) * clusterSectors) * 512; };
    // Takes the clusters for bytes (at least one) as one chain and writes them.
    auto store = [&](const QByteArray& bytes) -> quint32 {
        const quint32 first = next;
        // Rounds up to whole clusters: a folder's 64,064 bytes take 16 clusters, and empty input
        // would still take one.
        const quint32 count = quint32(qMax<qint64>(1, (bytes.size() + clusterBytes - 1) / clusterBytes));
        // The clusters are consecutive, so each entry points to the next number and the last holds
        // the end-of-chain mark.
        for (quint32 i = 0; i < count; ++i)
            fat[int(first + i)] = i + 1 < count ? first + i + 1 : 0x0FFFFFFF;
        next += count;
        file.seek(offsetOf(first));
        QByteArray padded = bytes;
        // The zero padding also ends a folder's records, since a first byte of zero tells a reader
        // that no more follow.
        padded.append(QByteArray(int(count * clusterBytes) - bytes.size(), '\0'));
        file.write(padded);
        return first;
    };

    const QDate base(2015, 1, 1);
    // The root's size is known beforehand: two records a folder.
    const quint32 rootCount = quint32((kFolders * 64 + clusterBytes - 1) / clusterBytes);
    // The 6,400 bytes of root records need clusters 2 and 3. They are stepped over now and filled
    // last, when every folder's cluster is known, so the first folder starts at cluster 4.
    next = rootCluster + rootCount;
    QByteArray root;
    for (int f = 0; f < kFolders; ++f) {
        const quint32 folderCluster = next;
        const DosStamp stamp = Stamp(base.addDays(f * 31), 36000 + f * 2);
        QByteArray folder;
        char dot[32] = {};
        memcpy(dot, ".          ", 11);
        dot[11] = 0x10;
        PutLE(dot + 20, folderCluster >> 16, 2);
        PutLE(dot + 26, folderCluster & 0xFFFF, 2);
        folder.append(dot, 32);
        memcpy(dot, "..         ", 11);
        // A parent cluster of zero stands for the root in a ".." record, even though the root
        // really starts at cluster 2.
        PutLE(dot + 20, 0, 2);
        PutLE(dot + 26, 0, 2);
        folder.append(dot, 32);
        // The files' clusters follow the folder's own.
        const quint32 folderCount = quint32((64 + kFilesPerFolder * 64 + clusterBytes - 1) / clusterBytes);
        // The records must name the files' clusters before any file is written. For the first
        // folder at cluster 4 the records take 4 to 19, the files 20 to 1019, and the next folder
        // starts at 1020.
        quint32 fileCluster = folderCluster + folderCount;
        for (int i = 0; i < kFilesPerFolder; ++i, ++fileCluster) {
            const int n = f * kFilesPerFolder + i;
            // Steps of 7919 days wrapped at 3653, the days from 2015 through 2024, scatter
            // neighbouring files: file 0 falls on day 0 and file 1 on day 613. The product is
            // taken in 64 bits.
            const QDate day = base.addDays(qint64(n) * 7919 % 3653);
            const int second = n * 13 % 86400;
            char name11[12];
            // Exactly 11 characters, a name padded to 8 and an extension of 3, plus the terminator
            // that fills the array.
            std::snprintf(name11, sizeof name11, "F%04d~1 DAT", i);
            // The creation time is the day before, half a day round the clock, so it lies 12 or 36
            // hours before the modification and is never later. The size is the length of the
            // digits written as the content below.
            AppendEntry(&folder, QStringLiteral("file-%1.dat").arg(i, 4, 10, QLatin1Char('0')), name11, 0x20,
                        fileCluster, quint32(QByteArray::number(i).size()), Stamp(day, second),
                        Stamp(day.addDays(-1), (second + 43200) % 86400));
        }
        // Storing the folder moves next past its clusters, onto the first file cluster its records
        // already name.
        if (store(folder) != folderCluster)
            return false;
        // The files must take their clusters in the same order as the records above, one each.
        for (int i = 0; i < kFilesPerFolder; ++i) {
            const quint32 cluster = next++;
            fat[int(cluster)] = 0x0FFFFFFF;
            file.seek(offsetOf(cluster));
            file.write(QByteArray::number(i));
        }
        char name11[12];
        std::snprintf(name11, sizeof name11, "D%03d~1     ", f);
        AppendEntry(&root, QStringLiteral("folder-%1").arg(f, 3, 10, QLatin1Char('0')), name11, 0x10, folderCluster,
                    0, stamp, stamp);
    }
    // The first cluster behind the last folder's files, 101,604 with these constants. It is kept
    // before next goes back to the root's clusters.
    const quint32 used = next;
    next = rootCluster;
    if (store(root) != rootCluster || next != rootCluster + rootCount || used > clusters + 2)
        return false;

    QByteArray table(fat.size() * 4, '\0');
    for (int i = 0; i < fat.size(); ++i)
        PutLE(table.data() + 4 * i, fat[i], 4);
    // Every copy of the FAT gets the same table, so it does not matter which one a program reads.
    for (quint32 copy = 0; copy < fats; ++copy) {
        file.seek((qint64(reserved) + qint64(copy) * fatSectors) * 512);
        if (file.write(table) != table.size())
            return false;
    }
    // The free count the FS information sector keeps.
    char info[8];
    // Valid cluster numbers run from 2 to clusters + 1, so those from used upwards are free. The
    // second field is the hint where to look for the next free cluster.
    PutLE(info, clusters + 2 - used, 4);
    PutLE(info + 4, used, 4);
    file.seek(qint64(infoSector) * 512 + 488);
    file.write(info, 8);
    return file.flush();
}

// ---- The kernel's side, this program started again ----

// One line per entry: path, size and modification time, gathered into large
// writes with the path kept in one growing buffer.
void Walk(CEntry* folder, QByteArray* path, Bench::LineWriter* out)
{
    // The length to cut back to after each child, so one buffer serves the whole walk:
    // "/folder-000/file-0001.dat" shrinks to "/folder-000/" before the next name is added.
    const int base = path->size();
    const int count = folder->GetChildCount();
    for (int i = 0; i < count; ++i) {
        auto* child = static_cast<CEntry*>(folder->GetChild(i));
        child->AppendNameUtf8(path);
        out->Add(*path);
        out->Add('\t');
        out->AddNumber(static_cast<unsigned long long>(child->GetTotalSize()));
        out->Add('\t');
        out->AddNumber(child->GetRawTime(2));
        out->Add('\n');
        if (child->GetAttributes() & AttrDirectory) {
            path->push_back('/');
            Walk(child, path, out);
        }
        path->resize(base);
    }
}

int List(const QString& image)
{
    auto* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0);
    if (!device || device->GetVolumeCount() != 1)
        return 1;
    CVolume* volume = device->GetVolume(0);
    {
        // The writer lives only in this inner scope, so it is gone before printf writes to the
        // same stdout.
        Bench::LineWriter out(stdout);
        QByteArray path("/");
        path.reserve(4096);
        Walk(volume->GetRootEntry(), &path, &out);
    }
    // main finds this line by its words "bytes free" and takes it off the line count; change them
    // together.
    std::printf("%llu bytes free\n", static_cast<unsigned long long>(volume->GetFreeSpace()));
    std::fflush(stdout);
    root->DeleteIfIdle();
    return 0;
}

QByteArray ReadAll(const QString& path)
{
    // A file that cannot be opened reads as empty, which the entry counts in main then reject.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

double LoadAverage()
{
    // The first field is the average over the last minute; it comes out as 0 when the file cannot
    // be read.
    return ReadAll(QStringLiteral("/proc/loadavg")).split(' ').value(0).toDouble();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--list")
        return List(QString::fromLocal8Bit(argv[2]));

    const QString mdir = Tool(QStringLiteral("mdir"));
    if (mdir.isEmpty() || Tool(QStringLiteral("mkfs.fat")).isEmpty()) {
        std::printf("BENCH fat-list-100k skipped=1 (mdir or mkfs.fat not found)\n");
        return 0;
    }
    // The image is made here, not on a drive mtools knows.
    qputenv("MTOOLS_SKIP_CHECK", "1");
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("list.img"));
    if (!dir.isValid() || !MakeImage(image)) {
        std::printf("BENCH fat-list-100k failed=1 (the image could not be made)\n");
        return 1;
    }
    Bench::WarmCache(image);
    const QString self = QCoreApplication::applicationFilePath();
    const QStringList ourArgs{QStringLiteral("--list"), image};
    const QStringList mdirArgs{QStringLiteral("-/"), QStringLiteral("-i"), image, QStringLiteral("::/")};

    // Both must list every entry and the same free space.
    const QString ourText = dir.filePath(QStringLiteral("ours.txt"));
    const QString mdirText = dir.filePath(QStringLiteral("mdir.txt"));
    // These runs write to files for the comparison and are not timed into the figures.
    if (!Bench::RunProcess(self, ourArgs, ourText).ok || !Bench::RunProcess(mdir, mdirArgs, mdirText).ok) {
        std::printf("BENCH fat-list-100k failed=1 (a listing failed)\n");
        return 1;
    }
    const QByteArray ours = ReadAll(ourText);
    const QByteArray theirs = ReadAll(mdirText);
    // The free-space line is not an entry: 100,101 line ends make 100,100 entries.
    const int ourLines = ours.count('\n') - 1;
    const QRegularExpressionMatch total =
        QRegularExpression(QStringLiteral("Total files listed:\\s+(\\d+) files")).match(QString::fromLatin1(theirs));
    // mdir also lists the dot records of every folder.
    const int mdirEntries = total.hasMatch() ? total.captured(1).toInt() - 2 * kFolders : 0;
    // The pattern allows spaces among the digits because mdir groups them; they are removed before
    // the two figures are compared as text.
    const QRegularExpression freeLine(QStringLiteral("([\\d ]+) bytes free"));
    const QString mdirFree = freeLine.match(QString::fromLatin1(theirs)).captured(1).remove(QLatin1Char(' '));
    const QString ourFree = freeLine.match(QString::fromLatin1(ours)).captured(1).trimmed();
    if (ourLines != kEntries || mdirEntries != kEntries || ourFree != mdirFree) {
        std::printf("BENCH fat-list-100k failed=1 (entries: ours %d, mdir %d, of %d; free: ours %s, "
                    "mdir %s)\n",
                    ourLines, mdirEntries, kEntries, qPrintable(ourFree), qPrintable(mdirFree));
        return 1;
    }

    std::vector<double> ratios, mine, peer, myCpu;
    // Round -1 is the warm-up. In C++ -1 % 2 is -1, so mdir goes first there and our program first
    // in round 0; of the eleven counted rounds ours leads in six.
    for (int round = -1; round < kRounds; ++round) {
        Bench::Run a, b;
        if (round % 2 == 0) {
            a = Bench::RunProcess(self, ourArgs);
            b = Bench::RunProcess(mdir, mdirArgs);
        } else {
            b = Bench::RunProcess(mdir, mdirArgs);
            a = Bench::RunProcess(self, ourArgs);
        }
        if (!a.ok || !b.ok) {
            std::printf("BENCH fat-list-100k failed=1 (a listing failed)\n");
            return 1;
        }
        if (round < 0)
            continue;
        // The ratio is taken within each pair, so a change in machine load between rounds touches
        // both sides of it. The median ratio therefore need not equal the quotient of the two
        // median times.
        ratios.push_back(a.seconds / b.seconds);
        mine.push_back(a.seconds);
        peer.push_back(b.seconds);
        myCpu.push_back(a.cpuSeconds);
    }
    std::printf("BENCH fat-list-100k ratio_to_mdir=%.2f ours_s=%.3f mdir_s=%.3f ours_cpu_s=%.3f entries=%d "
                "rounds=%d processors=%d load=%.1f\n",
                Bench::Median(ratios), Bench::Median(mine), Bench::Median(peer), Bench::Median(myCpu), kEntries,
                kRounds, Bench::ProcessorCount(), LoadAverage());
    return 0;
}
