// What ten simple user templates add to the signature search: 1 GiB of
// random bytes in memory with 50 files of each template's kind planted at
// known sectors, searched in 1 MiB blocks by the engine with every built-in
// type selected, once without the templates and once with them loaded and
// selected. Rounds alternate (one first, not counted); figures are medians.
// Every planted file must be found with its size.
//   BENCH deep-scan-templates-1g overhead=<with / without> without_s=<> with_s=<> found=<found>/<planted>
//   built_in_finds=<n> (the built-in types' finds, which must be the same both ways)

#include "Scan/FileTypes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace {

constexpr quint64 kBytes = quint64(1) << 30;
constexpr int kRounds = 5;
constexpr int kPerTemplate = 50;

const char kTemplates[] =
    "[TEMPLATES]\n"
    "TEMPLATE1=T1\nTEMPLATE2=T2\nTEMPLATE3=T3\nTEMPLATE4=T4\nTEMPLATE5=T5\n"
    "TEMPLATE6=T6\nTEMPLATE7=T7\nTEMPLATE8=T8\nTEMPLATE9=T9\nTEMPLATE10=T10\n"
    "[T1]\nBEGIN=B1\nSCRIPT=S\nMAX_SIZE=1000000\n[B1]\n^TPL1HDR = 0|0\n"
    "[T2]\nBEGIN=B2\nSCRIPT=S\nMAX_SIZE=1000000\n[B2]\n^TPL2HDR = 0|0\n"
    "[T3]\nBEGIN=B3\nSCRIPT=S\nMAX_SIZE=1000000\n[B3]\n^TPL3HDR = 0|0\n"
    "[T4]\nBEGIN=B4\nSCRIPT=S\nMAX_SIZE=1000000\n[B4]\n^TPL4HDR = 0|0\n"
    "[T5]\nBEGIN=B5\nSCRIPT=S\nMAX_SIZE=1000000\n[B5]\n^TPL5HDR = 0|0\n"
    "[T6]\nBEGIN=B6\nSCRIPT=S\nMAX_SIZE=1000000\n[B6]\n^TPL6HDR = 0|0\n"
    "[T7]\nBEGIN=B7\nFOOTER=F\nMAX_SIZE=1000000\n[B7]\n^TPL7HDR = 0|0\n"
    "[T8]\nBEGIN=B8\nFOOTER=F\nMAX_SIZE=1000000\n[B8]\n^TPL8HDR = 0|0\n"
    "[T9]\nBEGIN=B9\nFOOTER=F\nMAX_SIZE=1000000\n[B9]\n^TPL9HDR = 0|0\n"
    "[T10]\nBEGIN=B10\nMAX_SIZE=20000\n[B10]\nTPLX[0-9]{4} = 16|16\n"
    "[S]\nSIZE = READ(DWORD, 8)\n"
    "[F]\n#TPL-END# = 0\n";

struct Found {
    unsigned type;
    quint64 sector, size;
    bool operator<(const Found& o) const { return sector < o.sector || (sector == o.sector && type < o.type); }
};

struct Memory : FileTypesBase {
    const char* bytes = nullptr;
    std::vector<Found> found;
    bool Read(quint64 offset, quint32 length, char* buffer, bool* failed) override
    {
        *failed = offset + length > kBytes;
        if (!*failed)
            memcpy(buffer, bytes + offset, length);
        return true;
    }
    void ReportFile(unsigned type, quint64 sector, quint64 size, const quint64*, const QString&,
                    const QDateTime&) override
    {
        found.push_back({type, sector, size});
    }
};

double Scan(const char* bytes, bool templates, std::vector<Found>* found)
{
    FileTypes engine;
    if (templates)
        engine.LoadTemplatesText(QString::fromLatin1(kTemplates));
    QVector<int> types;
    for (unsigned i = 0; i < engine.GetFileTypeCount(); ++i)
        if (engine.HasDetector(i))
            types.append(int(i));
    Memory source;
    source.bytes = bytes;
    engine.SetSkipProperties(true);
    engine.BeginScan(&source, kBytes, 512, types);
    QElapsedTimer timer;
    timer.start();
    const quint64 block = 2048;
    for (quint64 s = 0; s < kBytes / 512; s += block)
        engine.ScanSectors(s, bytes + s * 512, block, 512);
    const double seconds = timer.nsecsElapsed() / 1e9;
    *found = source.found;
    return seconds;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::unique_ptr<char[]> bytes(new char[kBytes]);
    quint64 state = 0x9E3779B97F4A7C15ull;
    for (quint64 i = 0; i < kBytes; i += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        memcpy(bytes.get() + i, &state, 8);
    }
    // The planted files, spread over the image, each 3,000 to 60,000 bytes.
    std::set<std::pair<quint64, quint64>> planted; // sector, size
    const quint64 spacing = kBytes / 512 / (10 * kPerTemplate);
    for (int k = 0; k < 10 * kPerTemplate; ++k) {
        const int t = k % 10;
        const quint64 sector = quint64(k) * spacing + 7 + quint64(k % 13);
        char* at = bytes.get() + sector * 512;
        const quint32 size = t == 9 ? 20000 : 3000 + quint32(k) * 113 % 57000;
        if (t < 9) {
            char header[9];
            snprintf(header, sizeof header, "TPL%dHDR", t + 1);
            memcpy(at, header, 7);
        }
        if (t < 6) {
            memcpy(at + 8, &size, 4);
        } else if (t < 9) {
            memcpy(at + size - 9, "#TPL-END#", 9);
        } else {
            memcpy(at + 16, "TPLX2024", 8);
        }
        planted.insert({sector, size});
    }

    std::vector<Found> without, with;
    std::vector<double> plain, templated;
    for (int round = 0; round <= kRounds; ++round) {
        const bool templatesFirst = round % 2 == 1;
        const double a = Scan(bytes.get(), templatesFirst, templatesFirst ? &with : &without);
        const double b = Scan(bytes.get(), !templatesFirst, templatesFirst ? &without : &with);
        if (round == 0)
            continue;
        plain.push_back(templatesFirst ? b : a);
        templated.push_back(templatesFirst ? a : b);
    }
    int hits = 0;
    for (const Found& f : with)
        if (f.type >= FileTypes::BuiltInCount && planted.count({f.sector, f.size}))
            ++hits;
    // The built-in types' finds must not change with the templates.
    std::vector<Found> builtIn;
    for (const Found& f : with)
        if (f.type < FileTypes::BuiltInCount)
            builtIn.push_back(f);
    std::sort(builtIn.begin(), builtIn.end());
    std::sort(without.begin(), without.end());
    const bool same = builtIn.size() == without.size()
                      && std::equal(builtIn.begin(), builtIn.end(), without.begin(), [](const Found& a, const Found& b) {
                             return a.type == b.type && a.sector == b.sector && a.size == b.size;
                         });
    const double p = Median(plain), t = Median(templated);
    printf("BENCH deep-scan-templates-1g overhead=%.3f without_s=%.3f with_s=%.3f found=%d/%d built_in_finds=%d%s\n",
           t / p, p, t, hits, int(planted.size()), int(without.size()), same ? "" : " built_in_finds_differ=1");
    return hits == int(planted.size()) && same ? 0 : 1;
}
