#pragma once

// The device scan over a raw image held in memory, with the found files as
// {sector, size, type} sorted by sector, and a tool run for the peers'
// answers: what the planted-file tests of the deep scan share.

#include "ScanDeviceSupport.h"

#include "CEntry.h"

#include <QProcess>

#include <algorithm>
#include <memory>
#include <ostream>

namespace PlantTest {

using namespace ScanTest;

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

inline QVector<Hit> ScanBytes(const QByteArray& bytes, const QVector<int>& types, QVector<QByteArray>* contents = nullptr)
{
    ScanDisk disk(quint64(bytes.size()) / 512);
    disk.image->data = bytes;
    std::unique_ptr<CScanner> scanner(new CScanner(disk.device, {0}, {disk.device->GetTotalSectors()}, {}, false,
                                                   false, nullptr, types, QString(), false));
    const ScanRun run = RunScan(disk, scanner.get());
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(run.actions.isEmpty());
    QVector<Hit> hits;
    for (unsigned i = 0; i < scanner->GetFoundFileCount(); ++i) {
        quint64 sector = 0;
        int type = -1;
        CEntry* file = scanner->GetFoundFile(i, &sector, &type);
        hits.append({sector, file->GetTotalSize(), type});
    }
    std::sort(hits.begin(), hits.end());
    if (contents)
        for (const Hit& h : hits)
            contents->append(bytes.mid(int(h.sector * 512), int(h.size)));
    return hits;
}

inline bool RunTool(const QString& program, const QStringList& args, QByteArray* output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return false;
    if (output)
        *output = process.readAll();
    return process.exitCode() == 0;
}

} // namespace PlantTest
