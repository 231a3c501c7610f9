// What a user template whose pattern backtracks costs the signature search:
// 64 MiB of zero sectors in memory, searched in 1 MiB blocks by the engine
// with the templates' types selected, once with a plain template alone and
// once with the backtracking one beside it. Rounds alternate (one first, not
// counted); figures are medians. The pattern costs some 30 ms on every zero
// sector, under the cap of one sector: with nothing but that cap the search
// paid it on every sector, which per_sector_ms x 2048 gives per MiB
// (measured on one sector the way the engine matches it). With the budget
// over the scan the template is left out after a second or so, and the rest
// of the search costs what the plain template's does. The plain template's
// file at the end must be found either way.
//   BENCH template-budget-64m unbounded_s_per_mib=<per_sector_ms x 2048 / 1000> bounded_s_per_mib=<extra / 64>
//         with_s=<> without_s=<> per_sector_ms=<> left_out=<1 when the notice came> found=<0|1>

#include "Scan/FileTypes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegExp>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr quint64 kBytes = quint64(64) << 20;
constexpr int kRounds = 5;
constexpr quint64 kPlanted = kBytes / 512 - 8;
const char kPattern[] = "(.*)\\1[^\\x0000]";

QString Templates(bool slow)
{
    QString text = QStringLiteral("[TEMPLATES]\nTEMPLATE1=MYDB\n");
    if (slow)
        text += QStringLiteral("TEMPLATE2=SLOW\n[SLOW]\nBEGIN=SB\n[SB]\n%1 = 0|511\n").arg(QLatin1String(kPattern));
    text += QStringLiteral("[MYDB]\nBEGIN=MB\nSCRIPT=MS\n[MB]\n^MYDB = 0|0\n[MS]\nSIZE = 700\n");
    return text;
}

struct Memory : FileTypesBase {
    const char* bytes = nullptr;
    bool found = false;
    bool leftOut = false;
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
        found = found || (type == FileTypes::BuiltInCount && sector == kPlanted && size == 700);
    }
    void ReportNotice(quint64, const QString& text) override
    {
        leftOut = leftOut || text.contains(QLatin1String("template SLOW is left out"));
    }
};

double Scan(const char* bytes, bool slow, Memory* source)
{
    FileTypes engine;
    engine.LoadTemplatesText(Templates(slow));
    QVector<int> types;
    for (unsigned i = FileTypes::BuiltInCount; i < engine.GetFileTypeCount(); ++i)
        types.append(int(i));
    source->bytes = bytes;
    engine.SetSkipProperties(true);
    engine.BeginScan(source, kBytes, 512, types);
    QElapsedTimer timer;
    timer.start();
    const quint64 block = 2048;
    for (quint64 s = 0; s < kBytes / 512; s += block)
        engine.ScanSectors(s, bytes + s * 512, block, 512);
    return timer.nsecsElapsed() / 1e9;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The pattern on one zero sector, as the engine matches it: the sector's
// bytes as Latin-1 text, searched from its start.
double PerSectorMs()
{
    const QByteArray sector(512, '\0');
    QRegExp expression(QString::fromLatin1(kPattern));
    std::vector<double> times;
    for (int i = 0; i < 21; ++i) {
        QElapsedTimer timer;
        timer.start();
        expression.indexIn(QString::fromLatin1(sector.constData(), sector.size()), 0);
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    return Median(times);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::unique_ptr<char[]> bytes(new char[kBytes]());
    memcpy(bytes.get() + kPlanted * 512, "MYDB", 4);

    std::vector<double> plain, slow;
    bool found = true, leftOut = true;
    for (int round = 0; round <= kRounds; ++round) {
        const bool slowFirst = round % 2 == 1;
        for (const bool withSlow : {slowFirst, !slowFirst}) {
            Memory source;
            const double seconds = Scan(bytes.get(), withSlow, &source);
            found = found && source.found;
            if (withSlow)
                leftOut = leftOut && source.leftOut;
            if (round > 0)
                (withSlow ? slow : plain).push_back(seconds);
        }
    }
    const double perSector = PerSectorMs();
    const double p = Median(plain), s = Median(slow);
    const double mib = double(kBytes >> 20);
    printf("BENCH template-budget-64m unbounded_s_per_mib=%.1f bounded_s_per_mib=%.4f with_s=%.3f without_s=%.3f "
           "per_sector_ms=%.2f left_out=%d found=%d\n",
           perSector * 2048 / 1000, (s - p) / mib, s, p, perSector, leftOut ? 1 : 0, found ? 1 : 0);
    return found && leftOut ? 0 : 1;
}
