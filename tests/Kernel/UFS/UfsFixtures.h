#pragma once

// UFS2 images made by tests/fixtures/make_ufs_fixtures.sh (once per build
// folder) with the trees they were made from, a small Python decode of the
// superblock as the oracle of the geometry, the volume of an image opened
// through the kernel or as a writable copy, and a small writer that patches
// directory records and inodes in a copy's bytes. The tree helpers are the
// XFS family's (they walk any volume).

#include "../XFS/XfsFixtures.h"

#include "FS/UFS/CEntryUFS.h"
#include "FS/UFS/CVolumeUFS.h"
#include "Volumes/CEntryHandle.h"

#include <QtEndian>

namespace UfsFixtures {

using Opened = FsFixtures::OpenedVolume<CVolumeUFS>;
using Copy = FsFixtures::VolumeCopy<CVolumeUFS>;

inline QString Dir() { return QCoreApplication::applicationDirPath() + QStringLiteral("/fixtures/ufs"); }

// Path of the image of that name, made on first use; empty when it could not be made.
inline QString Image(const QString& name)
{
    const QString path = Dir() + QLatin1Char('/') + name + QStringLiteral(".img");
    const QString script = QStringLiteral(TEST_SOURCE_DIR "/fixtures/make_ufs_fixtures.sh");
    if (FsFixtures::RunTool(QStringLiteral("bash"), {script, Dir(), name}, 600000).isNull())
        return QString();
    return QFileInfo::exists(path) ? path : QString();
}

inline QString Tree(const QString& name) { return Dir() + QLatin1Char('/') + name + QStringLiteral(".tree"); }

#define UFS_REQUIRE_IMAGE(path, name)                                                                           \
    TOOLKIT_REQUIRE_TOOL("makefs", "makefs");                                                                  \
    const QString path = UfsFixtures::Image(QString::fromLatin1(name));                                       \
    TOOLKIT_REQUIRE(!path.isEmpty(), std::string(name) + ".img could not be made (see make_ufs_fixtures.sh)")

// The superblock fields of an image as a few lines of Python read them: the
// main superblock's place, then "name=value" pairs.
inline QMap<QString, qint64> PythonSuperblock(const QString& image)
{
    static const char* script = R"(
import struct, sys
d = open(sys.argv[1], 'rb').read(300000)
for at in (65536, 8192, 0, 262144):
    if struct.unpack_from('<I', d, at + 1372)[0] == 0x19540119:
        i = lambda o: struct.unpack_from('<i', d, at + o)[0]
        print('at=%d' % at)
        for name, o in (('sblkno', 8), ('cblkno', 12), ('iblkno', 16), ('ncg', 44), ('bsize', 48),
                        ('fsize', 52), ('frag', 56), ('ipg', 184), ('fpg', 188)):
            print('%s=%d' % (name, i(o)))
        print('size=%d' % struct.unpack_from('<q', d, at + 1080)[0])
        break
)";
    QMap<QString, qint64> fields;
    const QString output = QString::fromUtf8(FsFixtures::RunTool(QStringLiteral("python3"),
                                                                  {QStringLiteral("-c"), QString::fromLatin1(script), image}));
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            fields.insert(line.left(eq), line.mid(eq + 1).toLongLong());
    }
    return fields;
}

inline QByteArray ReadImage(const QString& path) { return XfsFixtures::ReadFile(path); }

// The patching writer over an image's bytes, with the geometry of its volume.
struct Patcher {
    QByteArray* bytes;
    UfsGeometry g;
    qint64 InodeAt(quint64 inode) const
    {
        const quint64 group = inode / g.inodesPerGroup;
        return qint64(group * g.groupBytes + g.inodeOffset + (inode % g.inodesPerGroup) * kUfsInodeSize);
    }
    quint64 Field(qint64 at, int width) const
    {
        quint64 v = 0;
        memcpy(&v, bytes->constData() + at, size_t(width));
        return qFromLittleEndian(v);
    }
    void Set(qint64 at, quint64 value, int width)
    {
        const quint64 le = qToLittleEndian(value);
        memcpy(bytes->data() + at, &le, size_t(width));
    }
    // Byte place of a folder's first directory block (its first direct pointer).
    qint64 FolderAt(quint64 inode) const { return qint64(Field(InodeAt(inode) + 112, 8) << g.fragmentShift); }
    // The place of the record naming name in the folder's first block; -1 when absent.
    qint64 RecordAt(quint64 folder, const QByteArray& name, qint64* previous = nullptr) const
    {
        const qint64 base = FolderAt(folder);
        qint64 at = base, before = -1;
        while (at < base + 512) {
            const quint32 length = quint32(Field(at + 4, 2));
            const int nameLength = quint8((*bytes)[int(at + 7)]);
            if (length == 0)
                break;
            if (bytes->mid(int(at + 8), nameLength) == name) {
                if (previous)
                    *previous = before;
                return at;
            }
            before = at;
            at += length;
        }
        return -1;
    }
    // Deletes a name the way the system does: its record joins its predecessor's length.
    bool MergeIntoPrevious(quint64 folder, const QByteArray& name)
    {
        qint64 previous = -1;
        const qint64 at = RecordAt(folder, name, &previous);
        if (at < 0 || previous < 0)
            return false;
        Set(previous + 4, Field(previous + 4, 2) + Field(at + 4, 2), 2);
        return true;
    }
};

inline CVolumeUFS* Scanned(CRoot* root, CVolumeUFS* volume)
{
    return volume && XfsFixtures::RunScan(root, volume) ? volume : nullptr;
}

} // namespace UfsFixtures
