// A host file on its own: every byte, sectors over it, the last one partial,
// and writes that never make the file longer.

#include "ImageTestSupport.h"

#include "CHostFile.h"
#include "KernelErrors.h"
#include "Root/CRoot.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <memory>

using namespace ImageTest;

namespace {

QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(HostFile, EveryByteIsReadAndTheLastSectorIsWrittenOnlyAsFarAsTheFileGoes)
{
    CRoot* root = new CRoot;
    QTemporaryDir dir;
    for (const int size : {1, 511, 512, 513, 4097}) {
        SCOPED_TRACE(size);
        const QByteArray data = Pattern(9, 5).left(size);
        const QString path = dir.filePath(QStringLiteral("f%1.bin").arg(size));
        ASSERT_TRUE(WriteFile(path, data));
        int error = -1;
        std::unique_ptr<CHostFile> file(CHostFile::Open(root, path, &error));
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(file->GetTotalSize(), quint64(size));
        const quint64 sectors = quint64(size + 511) / 512;
        EXPECT_EQ(file->GetTotalSectors(), sectors);
        EXPECT_EQ(file->GetKind(), StorageLevelEntry);

        // The last sector: the file's bytes, then zeros.
        const quint64 last = sectors - 1;
        QByteArray sector(512, '\x55');
        ASSERT_TRUE(file->ReadSectors(last, 1, sector.data(), &error));
        const int tail = size - int(last * 512);
        EXPECT_EQ(sector.left(tail), data.mid(int(last * 512)));
        EXPECT_EQ(sector.mid(tail), QByteArray(512 - tail, '\0'));
        // Past the last sector nothing is read; a run past it is cut.
        EXPECT_FALSE(file->ReadSectors(sectors, 1, sector.data(), &error));
        EXPECT_EQ(error, 0);
        QByteArray two(1024, '\x55');
        EXPECT_FALSE(file->ReadSectors(last, 2, two.data(), &error));
        EXPECT_EQ(two.left(tail), data.mid(int(last * 512)));

        // The last sector written whole changes only the bytes the file has.
        QByteArray changed = sector;
        changed[tail - 1] = char(~sector.at(tail - 1));
        for (int i = tail; i < 512; ++i)
            changed[i] = '\x77';
        ASSERT_TRUE(file->WriteSectors(last, 1, changed.constData(), &error));
        QByteArray expected = data;
        expected[size - 1] = char(~data.at(size - 1));
        EXPECT_EQ(FileBytes(path), expected);
        // Bytes past the end are not written, and the file keeps its size.
        EXPECT_FALSE(file->WriteBytes(quint64(size) - 1, 2, "ab", &error));
        EXPECT_EQ(error, ErrorHandleEof);
        expected[size - 1] = 'a';
        EXPECT_EQ(FileBytes(path), expected);
        EXPECT_FALSE(file->WriteSectors(sectors, 1, changed.constData(), &error));
        EXPECT_EQ(QFile(path).size(), size);
    }
    int error = 0;
    EXPECT_EQ(CHostFile::Open(root, dir.filePath(QStringLiteral("missing")), &error), nullptr);
    EXPECT_EQ(error, ErrorFileNotFound);
    ASSERT_TRUE(root->DeleteIfIdle());
}
