// The search by signatures on the real kernel: after the quick scan and the
// fill, the device scan searches the chosen volume, its finds fill the
// signature branch of the tree, a stopped search resumes where it stopped,
// and the files it found are recovered with the originals' bytes.

#include "FoundFilesSupport.h"
#include "QuilletWindowFixture.h"
#include "Quillet_S.h"
#include "ShellState.h"
#include "TestPrinters.h"
#include "UserTemplates.h"
#include "simpleModeWidget.h"
#include "volume_RWidget.h"
#include "wait_form.h"

#include "platform/FakeFrameworkPlatform.h"

#include "Kernel/CEntry.h"
#include "Kernel/CProcess.h"
#include "Kernel/CScanner.h"
#include "Kernel/Thread_ScanDevice.h"

#include <QAction>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include <atomic>
#include <memory>

using namespace QuilletTest;

namespace {

QByteArray md5Of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&file);
    return hash.result().toHex();
}

// The whole window over a recovery root with the ext4 sample attached.
struct SignatureRoad : QuilletWindowTest {
    SignatureRoad() : QuilletWindowTest(QSize(1000, 700), 60000) {}
    const QString originals = "/usr/share/forensics-samples/original-files/";

    // Recovers the checked files into the target folder: the md5s of what it wrote.
    QSet<QByteArray> recoverChecked()
    {
        dialogs.folder = target;
        EXPECT_TRUE(button("pushButton")->isEnabled());
        button("pushButton")->click();
        EXPECT_TRUE(TestUtil::WaitFor([] { return shell().runningJobs.isEmpty(); }, 60000));
        QSet<QByteArray> written;
        QDirIterator files(target, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            written.insert(md5Of(files.next()));
        return written;
    }

    bool unpack(const QString& packed)
    {
        image = dir.filePath(QFileInfo(packed).completeBaseName());
        QProcess xz;
        xz.setStandardOutputFile(image);
        xz.start("xz", {"-dc", packed});
        return xz.waitForFinished(60000) && xz.exitCode() == 0;
    }
    void start()
    {
        root = CreateRoot(KernelEdition::Recovery);
        ASSERT_TRUE(root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0));
        window.reset(new Quillet_S(nullptr, root));
        window->show();
        ASSERT_TRUE(TestUtil::WaitFor([this] {
            return root->IsInitFinished() && !window->waitForm()->isVisible() &&
                   central()->driveList()->volumes().size() == 1;
        }));
    }
    void scanFirstVolume()
    {
        volume_RWidget* tile = central()->driveList()->tiles()[0].tile;
        const QPoint at(tile->width() / 2, tile->height() / 2);
        QMouseEvent release(QEvent::MouseButtonRelease, at, tile->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(tile, &release);
        ASSERT_TRUE(button("pushButton")->isEnabled());
        button("pushButton")->click();
    }
    // A deleted file of the ext4 sample, the group and type it is listed under.
    struct Deleted {
        const char* path;
        const char* group;
        const char* type;
    };
    // The sample searched with the panel's default checks: each deleted file
    // has a row of its size under its group and type, and the checked rows
    // recover with the originals' bytes.
    void findAndRecover(const QVector<Deleted>& deleted)
    {
        const QString packed = "/usr/share/forensics-samples/fs.ext4.xz";
        TOOLKIT_REQUIRE(QFileInfo::exists(packed), "the Debian package forensics-samples-ext4 is not installed");
        TOOLKIT_REQUIRE(QFileInfo::exists(originals), "the Debian package forensics-samples-files is not installed");
        ASSERT_TRUE(unpack(packed));
        start();
        scanFirstVolume();
        ASSERT_TRUE(TestUtil::WaitFor(
            [this] { return page()->signatureStatusText() == "Searching file signatures finished"; }, 180000))
            << page()->signatureStatusText().toStdString();
        simpleMode_treeModel* model = page()->model();
        // Finds may reach the tree a little after the search reports its end.
        QCoreApplication::processEvents();
        ASSERT_TRUE(TestUtil::WaitFor(
            [&] {
                return model->signatureIndex.isValid()
                       && page()->signatureFileCount() == int(page()->scanner()->GetFoundFileCount());
            },
            30000));

        QSet<QByteArray> expected;
        QStringList notFound;
        for (const Deleted& d : deleted) {
            const QString path = originals + d.path;
            expected.insert(md5Of(path));
            const quint64 size = quint64(QFileInfo(path).size());
            int rows = 0;
            const QModelIndex group = childNamed(model, model->signatureIndex, d.group);
            for (int t = 0; group.isValid() && t < model->rowCount(group); ++t) {
                const QModelIndex type = model->index(t, 0, group);
                for (int row = 0; type.data().toString() == d.type && row < model->rowCount(type); ++row) {
                    const QModelIndex file = model->index(row, 0, type);
                    if (model->index(row, ColBytes, type).data().toULongLong() != size
                        || file.data(Qt::CheckStateRole).toInt() == Qt::Checked)
                        continue;
                    ASSERT_TRUE(model->setData(file, Qt::Checked, Qt::CheckStateRole));
                    ++rows;
                }
            }
            if (rows == 0)
                notFound << QStringLiteral("%1 (%2 > %3, %4 bytes)").arg(d.path, d.group, d.type).arg(size);
        }
        if (!notFound.isEmpty()) {
            QStringList lines;
            listRows(model, model->signatureIndex, QString(), &lines);
            ADD_FAILURE() << "not found by signatures:\n  " << notFound.join("\n  ").toStdString() << "\nthe tree:\n"
                          << lines.join('\n').toStdString();
        }
        EXPECT_EQ(recoverChecked(), expected);
    }
    // The type row under "Files found by Signatures" > group, or invalid.
    QModelIndex typeRow(const QString& group, const QString& type) const
    {
        const simpleMode_treeModel* model = page()->model();
        return childNamed(model, childNamed(model, model->signatureIndex, group), type);
    }
};

}

// The file-type panel of the recovery program lists every type of its
// catalogue but the file-system metadata, each enabled with its default
// check: the types of "Photos & Images", "Videos & Movies", "Music & Audio
// Files" and "Office Documents" checked but pcx, mng, flac and svg, every
// other type unchecked. A type without a detector is named.
TEST_F(SignatureRoad, ThePanelOffersEveryTypeWithItsDefaultCheck)
{
    root = CreateRoot(KernelEdition::Recovery);
    simpleModeWidget widget;
    QTreeWidget* tree = widget.fileTypeTree();
    EXPECT_TRUE(tree->isEnabled());
    const std::unique_ptr<cScanner> catalogue(CScanner::CreateCatalog(QString()));
    const QSet<int> checkedGroups{0, 2, 3, 7};
    const QSet<int> uncheckedTypes{1, 7, 50, 153};
    QStringList withoutDetector;
    int listed = 0;
    for (unsigned g = 0; g < catalogue->GetGroupCount(); ++g) {
        QList<int> members;
        int id = -1;
        const QString name = catalogue->GetGroupName(g, &members, &id);
        SCOPED_TRACE(name.toStdString());
        const QList<QTreeWidgetItem*> groups = tree->findItems(name, Qt::MatchExactly);
        if (id == 11) {
            EXPECT_TRUE(groups.isEmpty());
            continue;
        }
        ASSERT_EQ(groups.size(), 1);
        QTreeWidgetItem* group = groups[0];
        ASSERT_EQ(group->childCount(), members.size());
        bool allChecked = true;
        for (int type : members) {
            QString description, extension;
            catalogue->GetFileTypeInfo(unsigned(type), &description, &extension, nullptr, nullptr, nullptr);
            const QString text = QStringLiteral("%1 (*.%2)").arg(description, extension);
            QTreeWidgetItem* item = nullptr;
            for (int i = 0; i < group->childCount() && !item; ++i)
                if (group->child(i)->text(1) == QString::number(type))
                    item = group->child(i);
            ASSERT_NE(item, nullptr) << text.toStdString();
            ++listed;
            EXPECT_EQ(item->text(0), text);
            if (item->isDisabled()) {
                withoutDetector << QStringLiteral("%1 %2").arg(type).arg(text);
                continue;
            }
            EXPECT_FALSE(item->toolTip(0).contains("not available in this version")) << text.toStdString();
            const bool checked = checkedGroups.contains(id) && !uncheckedTypes.contains(type);
            allChecked = allChecked && checked;
            EXPECT_EQ(item->checkState(0), checked ? Qt::Checked : Qt::Unchecked) << text.toStdString();
        }
        const Qt::CheckState groupState = !checkedGroups.contains(id) ? Qt::Unchecked
                                          : allChecked               ? Qt::Checked
                                                                     : Qt::PartiallyChecked;
        if (withoutDetector.isEmpty()) {
            EXPECT_EQ(group->checkState(0), groupState);
        }
    }
    EXPECT_EQ(listed, int(catalogue->GetFileTypeCount()) - 4) << "every type but the four of the metadata group";
    EXPECT_TRUE(withoutDetector.isEmpty()) << withoutDetector.size() << " types are listed disabled, without a "
                                           << "detector:\n" << withoutDetector.join('\n').toStdString();
    // Checking a whole group checks its available types.
    const QList<QTreeWidgetItem*> photos = tree->findItems("Photos & Images", Qt::MatchExactly);
    ASSERT_EQ(photos.size(), 1);
    photos[0]->setCheckState(0, Qt::Checked);
    for (int i = 0; i < photos[0]->childCount(); ++i) {
        const QTreeWidgetItem* type = photos[0]->child(i);
        EXPECT_EQ(type->checkState(0), type->isDisabled() ? Qt::Unchecked : Qt::Checked) << type->text(0).toStdString();
    }
    EXPECT_EQ(photos[0]->checkState(0), Qt::Checked);
    const QList<QTreeWidgetItem*> quickTime = tree->findItems("QuickTime Multimedia", Qt::MatchExactly);
    ASSERT_EQ(quickTime.size(), 1);
    EXPECT_FALSE(quickTime[0]->isDisabled());
    EXPECT_EQ(quickTime[0]->checkState(0), Qt::Unchecked);
    DeleteRootIfIdle(root);
    root = nullptr;
}

// Debian's ext4 sample: its deleted pic2/ files have cleared inodes, so only
// the search by signatures finds them. The search fills "Photos & Images" with
// jpg and png; stopped after its first find it resumes where it stopped and
// ends with the count of an uninterrupted search; the contiguous deleted
// JPEGs are recovered with the originals' bytes.
TEST_F(SignatureRoad, TheExt4SampleGivesBackItsDeletedPhotos)
{
    const QString packed = "/usr/share/forensics-samples/fs.ext4.xz";
    TOOLKIT_REQUIRE(QFileInfo::exists(packed), "the Debian package forensics-samples-ext4 is not installed");
    TOOLKIT_REQUIRE(QFileInfo::exists(originals), "the Debian package forensics-samples-files is not installed");
    ASSERT_TRUE(unpack(packed));
    start();

    // A user's Stop at a known moment: right after the first find.
    std::atomic<bool> stopped{false};
    QObject::connect(
        root, &cRoot::kernelScanDevice, root,
        [&stopped](const ScanDeviceEvent& event) {
            if (event.typeIndex != -1 && !stopped.exchange(true))
                event.process->Stop(0);
        },
        Qt::DirectConnection);
    scanFirstVolume();
    ASSERT_TRUE(TestUtil::WaitFor([this] { return page()->state() == simpleMode_treeWidget::Stopped; }, 120000))
        << page()->signatureStatusText().toStdString();
    EXPECT_EQ(page()->statusText(), "QuickScan finished");
    EXPECT_EQ(page()->signatureStatusText(), "Searching file signatures stopped");
    EXPECT_EQ(button("pushButton")->text(), "Recover");
    const int atStop = page()->signatureFileCount();
    EXPECT_GE(atStop, 1);
    EXPECT_EQ(page()->findChild<QLabel*>("label_5")->text(), QString::number(atStop));
    QPushButton* resume = page()->findChild<QPushButton*>("pushButton");
    ASSERT_EQ(resume->text(), "Resume SuperScan");
    resume->click();
    ASSERT_TRUE(TestUtil::WaitFor([this] { return page()->state() == simpleMode_treeWidget::Finished; }, 120000))
        << page()->signatureStatusText().toStdString();
    EXPECT_EQ(page()->signatureStatusText(), "Searching file signatures finished");
    const int total = page()->signatureFileCount();
    EXPECT_GT(total, atStop);
    EXPECT_EQ(page()->findChild<QLabel*>("label_5")->text(), QString::number(total));
    EXPECT_EQ(unsigned(total), page()->scanner()->GetFoundFileCount());

    // The same search without a stop finds as many.
    {
        CVolume* volume = page()->volume;
        QVector<int> types;
        page()->scanner()->GetScanParameters(nullptr, nullptr, nullptr, &types, nullptr, nullptr);
        const QList<int> chosen(types.begin(), types.end());
        std::unique_ptr<cScanner> straight(CScanner::CreateForStorage(volume, &chosen, QString(), false, false));
        Thread_ScanDevice* job = Thread_ScanDevice::Start(straight.get());
        ASSERT_NE(job, nullptr);
        ASSERT_TRUE(TestUtil::WaitFor([job] { return job->isFinished(); }, 120000));
        EXPECT_EQ(straight->GetFoundFileCount(), unsigned(total));
        QCoreApplication::processEvents();
    }

    const QModelIndex jpg = typeRow("Photos & Images", "jpg");
    const QModelIndex png = typeRow("Photos & Images", "png");
    ASSERT_TRUE(jpg.isValid());
    ASSERT_TRUE(png.isValid());
    EXPECT_GE(page()->model()->rowCount(jpg), 9) << "the nine JPEGs that begin at a block";
    EXPECT_GE(page()->model()->rowCount(png), 1);

    // Check the found JPEGs of the deleted originals' sizes and recover them.
    const QStringList deleted{"d-debian.jpg", "IMG_20191224_234846.jpg", "IMG_20200608_111614.jpg"};
    QSet<QByteArray> expected;
    QSet<quint64> sizes;
    for (const QString& name : deleted) {
        expected.insert(md5Of(originals + "pic2/" + name));
        sizes.insert(quint64(QFileInfo(originals + "pic2/" + name).size()));
    }
    simpleMode_treeModel* model = page()->model();
    int checked = 0;
    for (int row = 0; row < model->rowCount(jpg); ++row) {
        const QModelIndex file = model->index(row, 0, jpg);
        if (sizes.contains(file.sibling(row, ColBytes).data().toULongLong())) {
            ASSERT_TRUE(model->setData(file, Qt::Checked, Qt::CheckStateRole));
            ++checked;
        }
    }
    ASSERT_EQ(checked, 3);
    EXPECT_EQ(recoverChecked(), expected);
}

// The same sample's deleted audio2/ files: the search with the default
// checks fills "Music & Audio Files" with the deleted mp3 and ogg, which are
// recovered with the originals' bytes.
TEST_F(SignatureRoad, TheExt4SampleGivesBackItsDeletedAudio)
{
    findAndRecover({{"audio2/deleted.mp3", "Music & Audio Files", "mp3"},
                    {"audio2/deleted.ogg", "Music & Audio Files", "ogg"}});
}

// The same sample's deleted movie2/ and audio2/ folders: the search with the
// default checks lists the deleted movie-hello.avi under "Videos & Movies"
// and deleted.wav under "Music & Audio Files", and both are recovered with
// the originals' bytes.
TEST_F(SignatureRoad, TheExt4SampleGivesBackItsDeletedMovieAndWave)
{
    findAndRecover({{"movie2/movie-hello.avi", "Videos & Movies", "avi"},
                    {"audio2/deleted.wav", "Music & Audio Files", "wav"}});
}

// The ext4 sample's deleted text2/d-text.odt lies contiguous in the free
// space: the search with the panel's default types finds it among the office
// documents under "Files found by Signatures", with the original's bytes.
TEST_F(SignatureRoad, TheExt4SampleGivesBackItsDeletedOpenDocumentText)
{
    const QString packed = "/usr/share/forensics-samples/fs.ext4.xz";
    TOOLKIT_REQUIRE(QFileInfo::exists(packed), "the Debian package forensics-samples-ext4 is not installed");
    TOOLKIT_REQUIRE(QFileInfo::exists(originals), "the Debian package forensics-samples-files is not installed");
    ASSERT_TRUE(unpack(packed));
    start();
    scanFirstVolume();
    ASSERT_TRUE(TestUtil::WaitFor([this] { return page()->state() == simpleMode_treeWidget::Finished; }, 120000))
        << page()->signatureStatusText().toStdString();

    const QString original = originals + "text2/d-text.odt";
    const quint64 size = quint64(QFileInfo(original).size());
    simpleMode_treeModel* model = page()->model();
    // The odt rows of the original's size; the finds may reach the tree a
    // little after the search reports its end.
    auto ofOriginalSize = [&] {
        QModelIndexList files;
        const QModelIndex office = childNamed(model, model->signatureIndex, "Office Documents");
        for (int t = 0; office.isValid() && t < model->rowCount(office); ++t) {
            const QModelIndex type = model->index(t, 0, office);
            for (int row = 0; type.data().toString() == "odt" && row < model->rowCount(type); ++row)
                if (model->index(row, ColBytes, type).data().toULongLong() == size)
                    files.append(model->index(row, 0, type));
        }
        return files;
    };
    ASSERT_TRUE(TestUtil::WaitFor([&] { return model->signatureIndex.isValid() && !ofOriginalSize().isEmpty(); },
                                  60000))
        << page()->signatureFileCount() << " found by signatures, no odt of d-text.odt's size";
    ASSERT_EQ(ofOriginalSize().size(), 1);
    // The bytes the search found there are the original's.
    QFile disk(image);
    ASSERT_TRUE(disk.open(QIODevice::ReadOnly));
    QSet<QByteArray> same;
    for (unsigned i = 0; i < page()->scanner()->GetFoundFileCount(); ++i) {
        quint64 sector = 0;
        CEntry* file = page()->scanner()->GetFoundFile(i, &sector, nullptr);
        if (file->GetTotalSize() != size || !disk.seek(qint64(sector * 512)))
            continue;
        same.insert(QCryptographicHash::hash(disk.read(qint64(size)), QCryptographicHash::Md5).toHex());
    }
    EXPECT_EQ(same, QSet<QByteArray>{md5Of(original)});

    // Recovered from the tree, it is the original; checked once the search
    // has ended, so no late find changes the branch under the check.
    ASSERT_TRUE(TestUtil::WaitFor(
        [this] { return page()->signatureStatusText() == "Searching file signatures finished"; }, 120000))
        << page()->signatureStatusText().toStdString();
    ASSERT_TRUE(model->setData(ofOriginalSize().first(), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(recoverChecked(), QSet<QByteArray>{md5Of(original)}) << dialogs.boxes.size() << " message boxes";
}

// The ext4 sample's deleted files of catalogue types whose bytes lie
// contiguous in its free space: the search with the panel's default types
// finds each of them under its group and type, and recovers it with the
// original's bytes. (pic2's other JPEG and its PNG and movie2's MP4 lie in
// pieces; the PPM and XCF are no catalogue type, nor is movie2's Theora video
// in Ogg, which the Ogg Vorbis row ends where its first stream ends; the PDF
// is not checked by default.)
TEST_F(SignatureRoad, TheExt4SampleGivesBackEveryContiguousDeletedFile)
{
    findAndRecover({
        {"audio2/deleted.mp3", "Music & Audio Files", "mp3"},
        {"audio2/deleted.ogg", "Music & Audio Files", "ogg"},
        {"audio2/deleted.wav", "Music & Audio Files", "wav"},
        {"movie2/movie-hello.avi", "Videos & Movies", "avi"},
        {"movie2/movie-hello.mpeg", "Videos & Movies", "mpeg"},
        {"pic2/d-debian.jpg", "Photos & Images", "jpg"},
        {"pic2/IMG_20191224_234846.jpg", "Photos & Images", "jpg"},
        {"pic2/IMG_20200608_111614.jpg", "Photos & Images", "jpg"},
        {"text2/d-text.docx", "Office Documents", "docx"},
        {"text2/d-text.odt", "Office Documents", "odt"},
    });
}

// The user's templates on the real kernel: a file of a made-up kind on a
// FAT volume is found by the deep scan and listed under the templates' own
// group with its size.
TEST_F(SignatureRoad, TheUsersTemplatesFindTheirFiles)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    TOOLKIT_REQUIRE_TOOL("mcopy", "mtools");
    const QString templates = dir.filePath(QStringLiteral("mine.ini"));
    QFile doc(templates);
    ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
    doc.write("[TEMPLATES]\nTEMPLATE1=MYDB\n[MYDB]\nEXTENSION=mydb\nBEGIN=B\nSCRIPT=S\n[B]\n^MYDB\\x0001 = 0|0\n"
              "[S]\nSIZE = READ(DWORD, 8)\n");
    doc.close();
    QString error;
    ASSERT_TRUE(setUserTemplatesPath(templates, &error)) << error.toStdString();
    QByteArray content = QByteArray("MYDB\x01\0\0\0", 8);
    const quint32 size = 5000;
    content += QByteArray(reinterpret_cast<const char*>(&size), 4);
    content += QByteArray(int(size) - content.size(), 'q');
    const QString file = dir.filePath(QStringLiteral("kept.mydb"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(content);
    out.close();
    image = fatImage(dir, QStringLiteral("templates.img"), QStringLiteral("TPL"));
    ASSERT_FALSE(image.isEmpty());
    ASSERT_TRUE(mtool("mcopy", image, {file, "::/kept.mydb"}));
    start();
    scanFirstVolume();
    ASSERT_TRUE(TestUtil::WaitFor(
        [this] { return page()->signatureStatusText() == "Searching file signatures finished"; }, 120000))
        << page()->signatureStatusText().toStdString();
    QCoreApplication::processEvents();
    simpleMode_treeModel* model = page()->model();
    ASSERT_TRUE(TestUtil::WaitFor([&] { return typeRow("User Templates", "mydb").isValid(); }, 30000));
    const QModelIndex type = typeRow("User Templates", "mydb");
    ASSERT_EQ(model->rowCount(type), 1);
    EXPECT_EQ(model->index(0, ColBytes, type).data().toULongLong(), size);
    setUserTemplatesPath(QString(), &error);
}

namespace {

// A disk image of 6 MiB whose one MBR partition (type 0x83, from 1 MiB on)
// holds no file system the kernel reads: bytes of a fixed pseudo-random
// sequence with files of the forensics sample planted at known places, each
// followed by zeros. Gives the image's bytes; empty when a file is missing.
QByteArray UnknownPartitionDisk(const QStringList& files)
{
    const int sectors = 6 * 2048, first = 2048;
    QByteArray disk(sectors * 512, '\0');
    quint32 state = 2024;
    for (int i = first * 512; i + 4 <= disk.size(); i += 4) {
        state = state * 1664525u + 1013904223u;
        memcpy(disk.data() + i, &state, 4);
    }
    int at = (first + 256) * 512;
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        const QByteArray bytes = file.readAll();
        const int span = (bytes.size() + 4096 + 511) / 512 * 512;
        if (at + span > disk.size())
            return QByteArray();
        disk.replace(at, span, QByteArray(span, '\0'));
        disk.replace(at, bytes.size(), bytes);
        at += span + 64 * 512;
    }
    auto le32 = [&](int offset, quint32 value) {
        for (int i = 0; i < 4; ++i)
            disk[offset + i] = char((value >> (8 * i)) & 0xFF);
    };
    disk[0x1BE + 4] = char(0x83);
    le32(0x1BE + 8, quint32(first));
    le32(0x1BE + 12, quint32(sectors - first));
    disk[510] = char(0x55);
    disk[511] = char(0xAA);
    return disk;
}

} // namespace

// A partition whose file system the kernel does not recognise (a damaged or
// overwritten one, here random bytes) is still offered: its tile says that
// QuickScan does not read it, the scan runs the search by signatures over
// its sectors without an error box, and the planted photos are found and
// recovered with the originals' bytes, as photorec carves them too.
TEST_F(SignatureRoad, APartitionOfAnUnknownFileSystemIsSearchedBySignatures)
{
    TOOLKIT_REQUIRE(QFileInfo::exists(originals), "the Debian package forensics-samples-files is not installed");
    const QStringList planted{originals + "pic1/debian_logo.jpg", originals + "pic1/IMG-20191006-WA0002.jpg",
                              originals + "pic1/debian.png"};
    const QByteArray disk = UnknownPartitionDisk(planted);
    ASSERT_FALSE(disk.isEmpty());
    image = dir.filePath("unknown.img");
    {
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(disk), disk.size());
    }
    start();
    volume_RWidget* tile = central()->driveList()->tiles()[0].tile;
    EXPECT_EQ(tile->freeLabel()->text(), "Unknown file system");
    EXPECT_TRUE(tile->usedBar()->isHidden());
    EXPECT_TRUE(tile->toolTip().startsWith("QuickScan is not offered")) << tile->toolTip().toStdString();
    scanFirstVolume();
    ASSERT_TRUE(TestUtil::WaitFor(
        [this] { return page()->signatureStatusText() == "Searching file signatures finished"; }, 120000))
        << page()->signatureStatusText().toStdString() << " / " << page()->statusText().toStdString();
    EXPECT_EQ(page()->statusText(), "QuickScan not offered: the file system is not recognised");
    EXPECT_TRUE(dialogs.boxes.isEmpty()) << dialogs.boxes.value(0).title.toStdString();

    simpleMode_treeModel* model = page()->model();
    QCoreApplication::processEvents();
    ASSERT_TRUE(TestUtil::WaitFor(
        [&] {
            return model->signatureIndex.isValid()
                   && page()->signatureFileCount() == int(page()->scanner()->GetFoundFileCount());
        },
        30000));
    QSet<QByteArray> expected;
    QSet<quint64> sizes;
    for (const QString& path : planted) {
        expected.insert(md5Of(path));
        sizes.insert(quint64(QFileInfo(path).size()));
    }
    int checked = 0;
    for (const char* type : {"jpg", "png"}) {
        const QModelIndex rows = typeRow("Photos & Images", type);
        for (int row = 0; rows.isValid() && row < model->rowCount(rows); ++row) {
            const QModelIndex file = model->index(row, 0, rows);
            if (sizes.contains(file.sibling(row, ColBytes).data().toULongLong())) {
                ASSERT_TRUE(model->setData(file, Qt::Checked, Qt::CheckStateRole));
                ++checked;
            }
        }
    }
    if (checked != 3) {
        QStringList lines;
        for (unsigned i = 0; i < page()->scanner()->GetFoundFileCount(); ++i) {
            quint64 sector = 0;
            int type = -1;
            CEntry* file = page()->scanner()->GetFoundFile(i, &sector, &type);
            lines << QStringLiteral("type %1 at sector %2, %3 bytes").arg(type).arg(sector).arg(file->GetTotalSize());
        }
        ADD_FAILURE() << "found by signatures:\n" << lines.join('\n').toStdString();
    }
    EXPECT_EQ(recoverChecked(), expected);

    // The peer carves the same photos out of the image.
    TOOLKIT_REQUIRE_TOOL("photorec", "testdisk");
    const QString carved = dir.filePath("photorec");
    QProcess photorec;
    photorec.setWorkingDirectory(dir.path());
    photorec.start("photorec", {"/log", "/d", carved, "/cmd", image,
                                "partition_none,fileopt,everything,disable,jpg,enable,png,enable,search"});
    ASSERT_TRUE(photorec.waitForFinished(120000));
    QSet<QByteArray> peer;
    QDirIterator files(carved + ".1", QDir::Files);
    while (files.hasNext())
        peer.insert(md5Of(files.next()));
    EXPECT_TRUE(peer.contains(expected)) << "photorec carved " << peer.size() << " files";
}
