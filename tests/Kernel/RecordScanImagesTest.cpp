// The device scan with the record, disk image and design rows selected, over
// files the tools here write: MFT and index records cut from a mkntfs volume,
// a folder's cluster cut from an mtools FAT image, an ISO 9660 image with
// Joliet names from genisoimage (sized as isoinfo reads it), VHDX and VDI
// disks from qemu-img (read back by qemu-img info), and the STL, DXF,
// drawing, scene and EPS files the tests write; all planted at known sectors
// of a raw image of random bytes.

#include "PlantedScanSupport.h"
#include "RecordTestSupport.h"

#include "TestUtil.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <string>

using namespace PlantedScan;
using namespace RecordTest;

namespace {

QByteArray ReadWhole(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteWhole(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

quint32 U16(const QByteArray& b, int at) { return quint32(quint8(b[at])) | (quint32(quint8(b[at + 1])) << 8); }
quint32 U32(const QByteArray& b, int at) { return U16(b, at) | (U16(b, at + 2) << 16); }

struct Planted {
    const char* what;
    QByteArray data;
    int type;
    quint64 size;
};

// Two MFT records and the first index record of a fresh NTFS volume.
bool NtfsRecords(const QString& dir, QVector<Planted>* out)
{
    const QString path = dir + QStringLiteral("/ntfs.img");
    QFile image(path);
    if (!image.open(QIODevice::WriteOnly) || !image.resize(16 * 1024 * 1024))
        return false;
    image.close();
    if (!RunTool(QStringLiteral("mkntfs"), {QStringLiteral("-F"), QStringLiteral("-Q"), QStringLiteral("-q"),
                                            QStringLiteral("-s"), QStringLiteral("512"), QStringLiteral("-c"),
                                            QStringLiteral("4096"), path}))
        return false;
    const QByteArray volume = ReadWhole(path);
    const quint32 cluster = U16(volume, 11) * quint8(volume[13]);
    const quint64 mft = quint64(U32(volume, 0x30)) * cluster;
    const qint8 perRecord = qint8(volume[0x40]);
    const int recordSize = perRecord < 0 ? 1 << -perRecord : perRecord * int(cluster);
    const qint8 perIndex = qint8(volume[0x44]);
    const int indexSize = perIndex < 0 ? 1 << -perIndex : perIndex * int(cluster);
    out->append({"$MFT's own record", volume.mid(int(mft), recordSize), kFileRecord, quint64(recordSize)});
    out->append({"the root folder's record", volume.mid(int(mft) + 5 * recordSize, recordSize), kFileRecord,
                 quint64(recordSize)});
    for (int at = 0; at + indexSize <= volume.size(); at += int(cluster))
        if (volume.mid(at, 4) == "INDX") {
            out->append({"an index record", volume.mid(at, indexSize), kIndexRecord, quint64(indexSize)});
            return true;
        }
    return false;
}

// The cluster of a folder with ten long-named files, from an mtools FAT image.
bool FatFolder(const QString& dir, QVector<Planted>* out)
{
    const QString path = dir + QStringLiteral("/fat.img");
    if (!RunTool(QStringLiteral("mkfs.fat"), {QStringLiteral("-C"), QStringLiteral("-s"), QStringLiteral("4"), path,
                                              QStringLiteral("2048")}))
        return false;
    const QString image = QStringLiteral("-i");
    if (!RunTool(QStringLiteral("mmd"), {image, path, QStringLiteral("::/FOLDER")}))
        return false;
    for (int i = 0; i < 10; ++i) {
        const QString file = dir + QStringLiteral("/a long file name %1.txt").arg(i);
        if (!WriteWhole(file, QByteArray("text ") + QByteArray::number(i))
            || !RunTool(QStringLiteral("mcopy"), {image, path, file, QStringLiteral("::/FOLDER/")}))
            return false;
    }
    const QByteArray volume = ReadWhole(path);
    for (int at = 0; at + 2048 <= volume.size(); at += 512)
        if (volume.mid(at, 11) == ".          " && volume.mid(at + 32, 11) == "..         ") {
            const QByteArray cluster = volume.mid(at, 2048);
            int sectors = 0;
            while (sectors < 4 && cluster[sectors * 512] != 0)
                ++sectors;
            out->append({"a FAT folder's cluster", cluster, kDirectory, quint64(sectors) * 512});
            return true;
        }
    return false;
}

// An ISO 9660 image with Joliet names: sized by the volume size isoinfo reads.
// (Rock Ridge fields would lengthen the root's "." record, which the
// detector takes only at its plain 34 bytes.)
bool IsoImage(const QString& dir, QVector<Planted>* out)
{
    const QString tree = dir + QStringLiteral("/tree");
    if (!QDir().mkpath(tree + QStringLiteral("/sub")))
        return false;
    for (int i = 0; i < 3; ++i)
        if (!WriteWhole(tree + QStringLiteral("/sub/note %1.txt").arg(i), QByteArray(3000 + i, char('a' + i))))
            return false;
    const QString path = dir + QStringLiteral("/disc.iso");
    if (!RunTool(QStringLiteral("genisoimage"),
                 {QStringLiteral("-quiet"), QStringLiteral("-J"), QStringLiteral("-o"), path, tree}))
        return false;
    QByteArray info;
    if (!RunTool(QStringLiteral("isoinfo"), {QStringLiteral("-d"), QStringLiteral("-i"), path}, &info))
        return false;
    const auto m = QRegularExpression(QStringLiteral("Volume size is: (\\d+)")).match(QString::fromLatin1(info));
    if (!m.hasMatch() || !info.contains("Joliet"))
        return false;
    out->append({"an ISO image with Joliet names", ReadWhole(path), kIso, m.captured(1).toULongLong() * 2048});
    return true;
}

// A VHDX and a VDI of the same data, whose zero megabyte stays unallocated;
// the VDI's text is VirtualBox's own, which qemu-img reads as well.
bool VirtualDisks(const QString& dir, QVector<Planted>* out)
{
    QByteArray raw = RandomBytes(4 * 1024 * 1024, 77);
    raw.replace(1024 * 1024, 1024 * 1024, QByteArray(1024 * 1024, '\0'));
    const QString source = dir + QStringLiteral("/disk.raw");
    if (!WriteWhole(source, raw))
        return false;
    const QString vhdx = dir + QStringLiteral("/disk.vhdx");
    const QString vdi = dir + QStringLiteral("/disk.vdi");
    if (!RunTool(QStringLiteral("qemu-img"),
                 {QStringLiteral("convert"), QStringLiteral("-f"), QStringLiteral("raw"), QStringLiteral("-O"),
                  QStringLiteral("vhdx"), QStringLiteral("-o"), QStringLiteral("subformat=dynamic,block_size=1M"),
                  source, vhdx})
        || !RunTool(QStringLiteral("qemu-img"), {QStringLiteral("convert"), QStringLiteral("-f"), QStringLiteral("raw"),
                                                 QStringLiteral("-O"), QStringLiteral("vdi"), source, vdi}))
        return false;
    QByteArray disk = ReadWhole(vdi);
    const QByteArray text("<<< Oracle VM VirtualBox Disk Image >>>\n");
    disk.replace(0, 64, text + QByteArray(64 - text.size(), '\0'));
    if (!WriteWhole(vdi, disk))
        return false;
    for (const QString& path : {vhdx, vdi}) {
        QByteArray info;
        if (!RunTool(QStringLiteral("qemu-img"), {QStringLiteral("info"), path}, &info)
            || !info.contains(path.endsWith(QLatin1String("vdi")) ? "file format: vdi" : "file format: vhdx"))
            return false;
    }
    const QByteArray vhdxBytes = ReadWhole(vhdx);
    out->append({"a VHDX from qemu-img", vhdxBytes, kVhdx, quint64(vhdxBytes.size())});
    out->append({"a VDI from qemu-img", disk, kVdi, quint64(disk.size())});
    return true;
}

} // namespace

// Every row of these detectors is found at least once, at the sector it was
// planted and with the size its own tool gives it; the ISO image with a
// primary and a Joliet descriptor is found once, from its first byte.
TEST(RecordScanImages, PlantedInRawBytes)
{
    for (const char* tool : {"mkntfs", "mkfs.fat", "mmd", "mcopy", "genisoimage", "isoinfo", "qemu-img"})
        TOOLKIT_REQUIRE(HasTool(tool), std::string(tool) + " is needed (ntfs-3g, dosfstools, mtools, genisoimage, "
                                                           "qemu-utils)");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QVector<Planted> files;
    ASSERT_TRUE(NtfsRecords(dir.path(), &files));
    ASSERT_TRUE(FatFolder(dir.path(), &files));
    ASSERT_TRUE(IsoImage(dir.path(), &files));
    ASSERT_TRUE(VirtualDisks(dir.path(), &files));
    const QByteArray stl = BinaryStl(100);
    const QByteArray dxf = AsciiDxf(200);
    quint64 drawingSize = 0;
    const QByteArray drawing = Drawing("AC1015", &drawingSize);
    const QByteArray scene = Scene(20);
    const QByteArray eps = Eps(30, 5000, 0, 0, 5030, 2000);
    files.append({"a binary STL", stl, kStl, quint64(stl.size())});
    files.append({"an ASCII DXF", dxf, kDxf, quint64(dxf.size())});
    files.append({"a drawing", drawing, kDwg, drawingSize});
    files.append({"a 3D Studio scene", scene, k3ds, quint64(scene.size())});
    files.append({"an EPS with a TIFF preview", eps, kEps, 7030});

    QByteArray image = RandomBytes(24 * 1024 * 1024, 103);
    QVector<Hit> planted;
    quint64 sector = 100;
    for (const Planted& f : files) {
        SCOPED_TRACE(f.what);
        const int at = int(sector * 512);
        ASSERT_LE(at + f.data.size() + 512, image.size());
        image.replace(at, f.data.size(), f.data);
        const int end = at + f.data.size();
        image.replace(end, (512 - end % 512) % 512, QByteArray((512 - end % 512) % 512, '\0'));
        planted.append({sector, f.size, f.type});
        sector += quint64(f.data.size() + 511) / 512 + 37;
    }
    std::sort(planted.begin(), planted.end());
    const QVector<Hit> hits = ScanBytes(image, RecordTypes());
    EXPECT_EQ(hits, planted);
    for (int type : RecordTypes())
        EXPECT_TRUE(std::any_of(hits.begin(), hits.end(), [type](const Hit& h) { return h.type == type; }))
            << "row of catalogue type " << type << " never found";
}
