#pragma once

// What the deep-scan tests over real files share: a device scan of bytes in
// memory with some catalogue types selected, the hits it gives in sector
// order, random bytes to plant files in, and the outside tools (photorec as
// the peer, the format checkers) run as whole processes.

#include "ScanDeviceSupport.h"

#include "CEntry.h"
#include "Jobs/DeepScanRanges.h"
#include "TestUtil.h"

#include <QFile>
#include <QMap>
#include <QPair>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>

namespace PlantedScan {

struct Hit {
    quint64 sector, size;
    int type;
    bool operator<(const Hit& o) const { return sector < o.sector; }
    bool operator==(const Hit& o) const { return sector == o.sector && size == o.size && type == o.type; }
};

inline std::ostream& operator<<(std::ostream& os, const Hit& h)
{
    return os << "{sector " << h.sector << ", size " << h.size << ", type " << h.type << "}";
}

// Scans the bytes as a disk of 512-byte sectors with the types selected; the
// hits in the order the scanner filed them. everySector: every row of the
// engine is offered every sector. readers: how many read the disk side by
// side, joining their pieces at blocks of 16 sectors. templates: the text
// of the user's templates document; notices gets what the scan told.
inline QVector<Hit> ScanBytesOnce(const QByteArray& bytes, const QVector<int>& types, bool everySector,
                                  int readers = 1, const QString& templates = QString(),
                                  QStringList* notices = nullptr)
{
    using namespace ScanTest;
    const FileTypesEngine::Factory previous = FileTypesEngine::SetFactory([everySector] {
        auto* engine = new FileTypes;
        engine->SetOfferEverySector(everySector);
        return engine;
    });
    DeepScanRanges::SetReaderLimit(readers);
    DeepScanRanges::SetBlockBytes(readers > 1 ? 16 * 512 : 0);
    ScanDisk disk(quint64(bytes.size()) / 512);
    disk.image->data = bytes;
    std::unique_ptr<CScanner> scanner(new CScanner(disk.device, {0}, {disk.device->GetTotalSectors()}, {}, false,
                                                   false, nullptr, types, templates, false));
    const ScanRun run = RunScan(disk, scanner.get());
    EXPECT_TRUE(run.started);
    if (notices)
        *notices = scanner->GetNotices();
    else
        EXPECT_TRUE(run.actions.isEmpty());
    QVector<Hit> hits;
    for (unsigned i = 0; i < scanner->GetFoundFileCount(); ++i) {
        quint64 sector = 0;
        int type = -1;
        CEntry* file = scanner->GetFoundFile(i, &sector, &type);
        hits.append({sector, file->GetTotalSize(), type});
    }
    DeepScanRanges::SetReaderLimit(0);
    DeepScanRanges::SetBlockBytes(0);
    FileTypesEngine::SetFactory(previous);
    return hits;
}

// The scan above, once offering each row only the sectors its files can
// begin in and once offering it every sector, which must find the same, and
// once by four readers side by side, which must find the same in the same
// order; the hits in sector order.
inline QVector<Hit> ScanBytes(const QByteArray& bytes, const QVector<int>& types,
                              QVector<QByteArray>* contents = nullptr, const QString& templates = QString())
{
    const QVector<Hit> inOrder = ScanBytesOnce(bytes, types, false, 1, templates);
    EXPECT_EQ(ScanBytesOnce(bytes, types, false, 4, templates), inOrder) << "four readers";
    QVector<Hit> hits = inOrder;
    std::stable_sort(hits.begin(), hits.end());
    QVector<Hit> every = ScanBytesOnce(bytes, types, true, 1, templates);
    std::stable_sort(every.begin(), every.end());
    EXPECT_EQ(hits, every) << "offered every sector";
    if (contents)
        for (const Hit& h : hits)
            contents->append(bytes.mid(int(h.sector * 512), int(h.size)));
    return hits;
}

// Bytes of a fixed pseudo-random sequence.
inline QByteArray RandomBytes(int size, quint32 seed)
{
    QByteArray bytes(size, '\0');
    quint32 state = seed;
    for (int i = 0; i + 4 <= size; i += 4) {
        state = state * 1664525u + 1013904223u;
        memcpy(bytes.data() + i, &state, 4);
    }
    return bytes;
}

// folder: where the tool runs (photorec leaves its log there).
inline bool RunTool(const QString& program, const QStringList& args, QByteArray* output = nullptr,
                    const QString& folder = QString())
{
    QProcess process;
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return false;
    if (output)
        *output = process.readAll();
    return process.exitCode() == 0;
}

inline bool HasTool(const char* name)
{
    return !QStandardPaths::findExecutable(QLatin1String(name), {QStringLiteral("/usr/bin"), QStringLiteral("/bin"),
                                                                  QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
                .isEmpty();
}

// photorec over the image with the families listed ("jpg,png"): start sector -> file size.
inline QMap<quint64, quint64> Photorec(const QString& image, const QString& dir, const QString& families)
{
    QMap<quint64, quint64> files;
    const QString out = dir + QStringLiteral("/rec");
    QString options = QStringLiteral("partition_none,fileopt,everything,disable,");
    for (const QString& family : families.split(QLatin1Char(','), Qt::SkipEmptyParts))
        options += family + QStringLiteral(",enable,");
    options += QStringLiteral("blocksize,512,search");
    RunTool(QStringLiteral("photorec"),
            {QStringLiteral("/log"), QStringLiteral("/d"), out, QStringLiteral("/cmd"), image, options}, nullptr, dir);
    QFile report(out + QStringLiteral(".1/report.xml"));
    if (!report.open(QIODevice::ReadOnly))
        return files;
    const QString xml = QString::fromUtf8(report.readAll());
    QRegularExpression object(QStringLiteral("<fileobject>.*?<filesize>(\\d+)</filesize>.*?img_offset='(\\d+)'"),
                              QRegularExpression::DotMatchesEverythingOption);
    for (auto it = object.globalMatch(xml); it.hasNext();) {
        const auto m = it.next();
        files.insert(m.captured(2).toULongLong() / 512, m.captured(1).toULongLong());
    }
    return files;
}

// A FAT image of that many KiB with the files copied in and deleted again;
// firstSectors: where each file's data begins (a fresh volume keeps them
// contiguous). False when a tool fails.
inline bool DeletedFromFat(const QString& dir, const QVector<QPair<QString, QByteArray>>& files, int kibibytes,
                           QByteArray* image, QVector<quint64>* firstSectors)
{
    const QString path = dir + QStringLiteral("/fat.img");
    QFile::remove(path);
    if (!RunTool(QStringLiteral("mkfs.fat"),
                 {QStringLiteral("-C"), QStringLiteral("-s"), QStringLiteral("2"), path, QString::number(kibibytes)}))
        return false;
    QFile boot(path);
    if (!boot.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = boot.read(512);
    boot.close();
    const auto u16 = [&](int at) { return quint32(quint8(head[at])) | (quint32(quint8(head[at + 1])) << 8); };
    const quint32 reserved = u16(14), fats = quint8(head[16]), rootEntries = u16(17), fatSectors = u16(22);
    const quint32 perCluster = quint8(head[13]);
    const quint64 dataStart = reserved + fats * fatSectors + (rootEntries * 32 + 511) / 512;
    QStringList names;
    firstSectors->clear();
    for (const auto& f : files) {
        const QString local = dir + QStringLiteral("/") + f.first;
        QFile out(local);
        if (!out.open(QIODevice::WriteOnly) || out.write(f.second) != f.second.size())
            return false;
        out.close();
        const QString name = QStringLiteral("::/") + f.first;
        QByteArray chain;
        if (!RunTool(QStringLiteral("mcopy"), {QStringLiteral("-i"), path, local, name})
            || !RunTool(QStringLiteral("mshowfat"), {QStringLiteral("-i"), path, name}, &chain))
            return false;
        // "::/name <first-last> ...".
        const auto m = QRegularExpression(QStringLiteral("<(\\d+)")).match(QString::fromLatin1(chain));
        if (!m.hasMatch())
            return false;
        firstSectors->append(dataStart + (m.captured(1).toULongLong() - 2) * perCluster);
        names << name;
    }
    if (!RunTool(QStringLiteral("mdel"), QStringList{QStringLiteral("-i"), path} + names))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *image = file.readAll();
    return true;
}

// What the peer tools said of the committed fixtures: one line per file,
// fields split by '|', keyed by the first (the file's name).
inline QMap<QString, QStringList> PeerLines(const QByteArray& text)
{
    QMap<QString, QStringList> said;
    for (const QByteArray& line : text.split('\n'))
        if (!line.isEmpty()) {
            const QStringList parts = QString::fromUtf8(line).split(QLatin1Char('|'));
            said.insert(parts.value(0), parts);
        }
    return said;
}

} // namespace PlantedScan
