// The mount and verify pages inside their task dialogs over a real node root:
// what OK allows, the tree and the caption following the typed name, the
// descriptor files left untouched however often they are read, damaged ones
// saying why, the automatic mount switch, and both commands run through
// their pages on images made by the create task and by qemu-img.

#include "../processing/PageTestSupport.h"
#include "../processing/TaskQueueTestSupport.h"

#include "DiskImageDescriptor.h"
#include "PathEditCtrl.h"
#include "ProcessingResources.h"
#include "PropertyTreeCtrl.h"
#include "SolutionNoteCtrl.h"
#include "commands/Commander.h"
#include "images/DiskImageTasks.h"
#include "diskimages/MountSheet.h"
#include "diskimages/VerifySheet.h"
#include "tasks/FeatureTaskDlg.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <gtest/gtest.h>

using DiskImages::Descriptor;
using DiskImages::OptionsOpen;
using DiskImages::OptionsVerify;

namespace {

constexpr quint64 kVerifyWord = 0x2400000000000900ull;

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray hashOf(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    if (file.open(QIODevice::ReadOnly))
        hash.addData(&file);
    return hash.result().toHex();
}

// What a folder holds, with each file's bytes and time of change.
QStringList snapshot(const QString& folder)
{
    QStringList state;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        state << QStringLiteral("%1 %2 %3")
                     .arg(info.fileName())
                     .arg(info.lastModified().toMSecsSinceEpoch())
                     .arg(QString::fromLatin1(hashOf(info.filePath())));
    }
    return state;
}

const PropertyItem* rowTitled(const PropertyItem* item, const QString& title)
{
    for (const PropertyItem* child : *item) {
        if (child->title == title)
            return child;
        if (const PropertyItem* below = rowTitled(child, title))
            return below;
    }
    return nullptr;
}

// The two pages as the tests drive them: the task, its page and its fields.
struct PageKind {
    const char* name;
    std::function<ProcessingOptions*(NodeRoot*)> make;
};

const PageKind kKinds[] = {
    {"mount", [](NodeRoot*) -> ProcessingOptions* { return new OptionsOpen(QString(), 0x300); }},
    {"verify", [](NodeRoot* tree) -> ProcessingOptions* { return new OptionsVerify(tree, kVerifyWord); }},
};

struct PagesFixture : TaskQueueTest::QueueFixture {
    QString images;

    void SetUp() override
    {
        QueueFixture::SetUp();
        registerProcessingResources();
        // The pages as the program hands them to the tasks.
        OptionsOpen::setSheetFactory([](OptionsOpen& options, quint16 attributes) {
            return static_cast<FeatureSheet*>(new DiskImages::MountSheet(options, attributes));
        });
        OptionsVerify::setSheetFactory([](OptionsVerify& options, quint16 attributes) {
            return static_cast<FeatureSheet*>(new DiskImages::VerifySheet(options, attributes));
        });
        PageTest::beginDialogScript();
        images = dir.filePath(QStringLiteral("images"));
        QDir().mkpath(images);
        openOnImages();
    }
    void TearDown() override
    {
        // What the pages stored is not the next test's.
        diskImageSettings().child(QStringLiteral("open")).removeAttribute(QStringLiteral("autoload"));
        diskImageSettings().child(QStringLiteral("path")).setText(DiskImages::defaultFolderMacro());
        PageTest::endDialogScript();
        PathEditCtrl::setChooser(nullptr);
        OptionsOpen::setSheetFactory(nullptr);
        OptionsVerify::setSheetFactory(nullptr);
        QueueFixture::TearDown();
    }
    static SettingsXmlElement diskImageSettings()
    {
        return SettingsXml::instance()->rootChild(QStringLiteral("processing")).child(QStringLiteral("disk-image"));
    }
    // The pages open on the folder of the settings, which an accepted page changes.
    void openOnImages() { diskImageSettings().child(QStringLiteral("path")).setText(images + QLatin1Char('/')); }
    QString writeFile(const QString& name, const QByteArray& content)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    }
    // A descriptor of one raw piece, in the given form.
    QString descriptorFile(const QString& name, const QString& caption)
    {
        Descriptor image;
        image.path = dir.filePath(name);
        image.caption = caption;
        image.addFile(NodeTest::sparseFile(dir, name + QStringLiteral(".001"), 1 << 20));
        image.save(image.path);
        return image.path;
    }
    // Runs the options' dialog with a script and answers whether it was accepted.
    bool runDialog(ProcessingOptions& options, const std::function<void(FeatureTaskDlg&)>& script)
    {
        PageTest::dialogScript() = [&](FeatureTaskDlg& dialog) {
            script(dialog);
            if (okButton(dialog)->isEnabled())
                dialog.accept();
            return dialog.result();
        };
        return options.execTaskDialog(FeatureSheetAttr(0x4004)) == 1;
    }
    quint8 runTask(ProcessingOptions* task)
    {
        quint8 result = 0xFF;
        const auto connection = QObject::connect(kernel.get(), &Core::Kernel::executionOptionsComplete,
                                                 [&](ProcessingOptions* done) {
                                                     if (done == task)
                                                         result = done->result();
                                                 });
        kernel->enqueue(task);
        settle([&] { return result != 0xFF; });
        QObject::disconnect(connection);
        return result;
    }
    static QPushButton* okButton(FeatureTaskDlg& dialog) { return dialog.buttonBox()->button(QDialogButtonBox::Ok); }
    static PathEditCtrl* pathField(FeatureTaskDlg& dialog)
    {
        return dialog.findChild<PathEditCtrl*>(QStringLiteral("pathDiskImage"));
    }
    static const PropertyItem* shownTree(FeatureTaskDlg& dialog)
    {
        auto* tree = dialog.findChild<PropertyTreeCtrl*>(QStringLiteral("treeImageProperties"));
        return tree && tree->propertyModel() ? tree->propertyModel()->rootItem() : nullptr;
    }
    static QString shownFileName(FeatureTaskDlg& dialog)
    {
        const PropertyItem* tree = shownTree(dialog);
        const PropertyItem* row = tree ? rowTitled(tree, QStringLiteral("File name")) : nullptr;
        return row ? row->value : QStringLiteral("<no tree>");
    }
    static QLineEdit* caption(FeatureTaskDlg& dialog) { return dialog.findChild<QLineEdit*>(QStringLiteral("txtCaption")); }
    // Types a name key by key, as the user does.
    static void type(FeatureTaskDlg& dialog, const QString& text)
    {
        QLineEdit* editor = pathField(dialog)->editor();
        editor->clear();
        QTest::keyClicks(editor, text);
    }
};

}

TEST_F(PagesFixture, BothPagesOpenOnTheFolderRefuseNoFileAndFollowTheChosenOne)
{
    const QString image = descriptorFile(QStringLiteral("chosen.dim"), QStringLiteral("Chosen"));
    for (const PageKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        openOnImages();
        std::unique_ptr<ProcessingOptions> options(kind.make(root.get()));
        ASSERT_TRUE(options->mask & ProcessingMask::ShowDialog) << "no image files: the dialog is asked for";
        PathEditCtrl::Choice asked;
        PathEditCtrl::setChooser([&](QWidget*, const PathEditCtrl::Choice& choice) {
            asked = choice;
            return image;
        });
        const bool accepted = runDialog(*options, [&](FeatureTaskDlg& dialog) {
            EXPECT_EQ(QDir(pathField(dialog)->location()).absolutePath(), images);
            EXPECT_FALSE(okButton(dialog)->isEnabled());
            EXPECT_TRUE(dialog.note()->text().contains("Enter valid disk image file name to continue;"))
                << dialog.note()->text().toStdString();
            for (const QString& refused : {QString(), dir.path(), dir.filePath(QStringLiteral("missing.dim"))}) {
                pathField(dialog)->setLocation(refused);
                EXPECT_FALSE(okButton(dialog)->isEnabled()) << refused.toStdString();
            }
            pathField(dialog)->browseButton()->click();
            EXPECT_TRUE(okButton(dialog)->isEnabled());
            EXPECT_EQ(shownFileName(dialog), image) << "the tree follows the chosen file at once";
        });
        ASSERT_TRUE(accepted);
        EXPECT_EQ(asked.mode, 1);
        EXPECT_EQ(asked.title, "Open Disk Image File");
        EXPECT_EQ(asked.filter, "All Files (*.*);;Disk Image File (*.dim);;Disk Image File (*.xdim);;"
                                "Virtual PC Disk Image (*.vhd);;VMware Disk Image (*.vmdk)");
        const Descriptor& taken = kind.name == std::string("mount") ? static_cast<OptionsOpen*>(options.get())->descriptor
                                                                     : static_cast<OptionsVerify*>(options.get())->descriptor;
        EXPECT_EQ(taken.path, image);
        EXPECT_EQ(taken.files().size(), 1);
    }
}

TEST_F(PagesFixture, ReadingAtEveryKeystrokeWritesNoDescriptorAndADamagedOneSaysWhy)
{
    NodeTest::sparseFile(dir, QStringLiteral("old.001"), 1 << 20);
    const struct {
        const char* name;
        QString path;
        const char* error; // empty: read as sound
    } cases[] = {
        {"ini form", descriptorFile(QStringLiteral("sound.dim"), QStringLiteral("Sound")), ""},
        {"XML form", descriptorFile(QStringLiteral("sound.xdim"), QStringLiteral("Sound")), ""},
        {"older ini layout", writeFile(QStringLiteral("old.dim"), "[PARAMS]\nNAME=Old\n[files]\nFILE1=old.001\n"), ""},
        {"XML cut short", writeFile(QStringLiteral("cut.xdim"), "<settings><image type=\"3\"><chunks><file>"),
         "line 1"},
        {"XML of another kind", writeFile(QStringLiteral("kind.xdim"), "<!DOCTYPE settings><settings/>"),
         "document type"},
        {"too large to be one", NodeTest::sparseFile(dir, QStringLiteral("huge.dim"), (64 << 20) + 1), "too large"},
    };
    for (const PageKind& kind : kKinds) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
            const QStringList before = snapshot(dir.path());
            std::unique_ptr<ProcessingOptions> options(kind.make(root.get()));
            runDialog(*options, [&](FeatureTaskDlg& dialog) {
                type(dialog, c.path);
                EXPECT_TRUE(okButton(dialog)->isEnabled()) << "an existing file is accepted";
                const PropertyItem* tree = shownTree(dialog);
                ASSERT_TRUE(tree);
                EXPECT_EQ(rowTitled(tree, QStringLiteral("File name"))->value, c.path);
                const PropertyItem* error = rowTitled(tree, QStringLiteral("Read error"));
                if (!*c.error) {
                    EXPECT_FALSE(error) << error->value.toStdString();
                } else {
                    ASSERT_TRUE(error);
                    EXPECT_EQ(error->style, int(PropertyItem::Critical));
                    EXPECT_TRUE(error->value.contains(QLatin1String(c.error))) << error->value.toStdString();
                }
            });
            EXPECT_EQ(snapshot(dir.path()), before) << "nothing written, nothing made";
        }
    }
}

TEST_F(PagesFixture, AFileThatIsNoImageIsShownAsItReadsAndAccepted)
{
    const QString junk = writeFile(QStringLiteral("notes.txt"), "not an image at all");
    const std::unique_ptr<PropertyItem> read(DiskImages::readDescriptor(junk).properties());
    const QString expected = read->toHtml(RenderChildren);
    for (const PageKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        std::unique_ptr<ProcessingOptions> options(kind.make(root.get()));
        QString shown;
        EXPECT_TRUE(runDialog(*options, [&](FeatureTaskDlg& dialog) {
            type(dialog, junk);
            shown = shownTree(dialog)->toHtml(RenderChildren);
        }));
        EXPECT_EQ(shown, expected);
        EXPECT_TRUE(shown.contains("Raw Data Disk Image")) << shown.toStdString();
    }
}

TEST_F(PagesFixture, TheCaptionFollowsThePathUntilTypedAndTheAutoloadSwitchIsKept)
{
    const QString alpha = descriptorFile(QStringLiteral("alpha.dim"), QStringLiteral("Alpha"));
    const QString beta = descriptorFile(QStringLiteral("beta.xdim"), QStringLiteral("Beta"));
    const SettingsXmlElement open = SettingsXml::instance()
                                        ->rootChild(QStringLiteral("processing"))
                                        .child(QStringLiteral("disk-image"))
                                        .child(QStringLiteral("open"));
    open.removeAttribute(QStringLiteral("autoload"));
    const struct {
        const char* name;
        QString typed; // after the last change of the path
        bool autoload;
        QString caption;
    } cases[] = {
        {"typed caption, switch cleared", QStringLiteral("Mine"), false, QStringLiteral("Mine")},
        {"emptied caption, switch set again", QString(), true, QStringLiteral("Beta")},
    };
    bool expectedSwitch = true; // no attribute yet
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OptionsOpen options(QString(), 0x300);
        ASSERT_TRUE(runDialog(options, [&](FeatureTaskDlg& dialog) {
            auto* autoload = dialog.findChild<QCheckBox*>(QStringLiteral("chkAutoload"));
            EXPECT_EQ(autoload->isChecked(), expectedSwitch);
            type(dialog, alpha);
            EXPECT_EQ(caption(dialog)->text(), "Alpha");
            QTest::keyClicks(caption(dialog), QStringLiteral(" typed"));
            type(dialog, beta);
            EXPECT_EQ(caption(dialog)->text(), "Beta") << "a caption typed before the path changed is replaced";
            EXPECT_EQ(shownFileName(dialog), beta);
            caption(dialog)->setText(c.typed);
            autoload->setChecked(c.autoload);
        }));
        EXPECT_EQ(options.descriptor.path, beta);
        EXPECT_EQ(options.descriptor.caption, c.caption);
        EXPECT_EQ(options.autoload, c.autoload);
        EXPECT_EQ(QDir(options.folder).absolutePath(), dir.path());
        EXPECT_EQ(open.readString({QStringLiteral("autoload"), QString()}), c.autoload ? "true" : "false");
        expectedSwitch = c.autoload;
    }
}

// The open page chooses the medium a plain image is read as, where its
// properties show it; a disc's copy comes chosen as a disc, and an image kind
// that says its own medium cannot be changed.
TEST_F(PagesFixture, TheOpenPageChoosesTheMediumOfAPlainImage)
{
    const QString plain = NodeTest::sparseFile(dir, QStringLiteral("plain.img"), 1 << 20);
    const QString vhd = writeFile(QStringLiteral("disk.vhd"), QByteArray(4096, '\0'));
    const auto row = [](FeatureTaskDlg& dialog, const char* title) {
        const PropertyItem* item = rowTitled(shownTree(dialog), QLatin1String(title));
        return item ? item->value : QStringLiteral("<none>");
    };
    OptionsOpen options(QString(), 0x300);
    ASSERT_TRUE(runDialog(options, [&](FeatureTaskDlg& dialog) {
        auto* media = dialog.findChild<QComboBox*>(QStringLiteral("cmbMediaType"));
        ASSERT_NE(media, nullptr);
        type(dialog, vhd);
        EXPECT_FALSE(media->isEnabled());
        EXPECT_FALSE(media->toolTip().isEmpty()) << "disabled with its reason";

        type(dialog, plain);
        EXPECT_TRUE(media->isEnabled());
        EXPECT_EQ(media->currentText(), QStringLiteral("Fixed Hard Drive"));
        EXPECT_EQ(row(dialog, "Media type"), QStringLiteral("Fixed Hard Drive"));
        const int disc = media->findData(4u);
        ASSERT_GE(disc, 0);
        media->setCurrentIndex(disc);
        emit media->activated(disc);
        EXPECT_EQ(row(dialog, "Media type"), QStringLiteral("CD\\DVD ROM"));
        EXPECT_EQ(row(dialog, "Bytes per Sector"), QStringLiteral("2048"));
    }));
    EXPECT_EQ(options.descriptor.mediaType, 4u);
    EXPECT_EQ(options.descriptor.bytesPerSector, 2048u);
    NodeDevice* disc = root->mountImage(options);
    ASSERT_NE(disc, nullptr);
    EXPECT_EQ(disc->deviceType(), 4);
}

namespace {

class PageCommander : public Core::Commander {
public:
    explicit PageCommander(NodeRoot* tree) : tree(tree) {}
    NodeRoot* imageTree() const override { return tree; }
    NodeRoot* tree;
};

}

TEST_F(PagesFixture, TheMountCommandMountsWhatItsPageNamesAndRemembersItOnlyWhenAsked)
{
    TOOLKIT_REQUIRE_TOOL("qemu-img", "qemu-utils");
    const QString source = NodeTest::sparseFile(dir, QStringLiteral("source.img"), 2 << 20);
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek(512);
        file.write(QByteArray(70000, 'm'));
    }
    auto* create = new DiskImages::OptionsCreate(mount(source));
    create->folder = images;
    const QString dim = create->descriptorFor(root->findImage(source)).path;
    ASSERT_EQ(runTask(create), 0x01);
    const QString vhd = dir.filePath(QStringLiteral("dynamic.vhd"));
    NodeTest::run(QStringLiteral("qemu-img"), {QStringLiteral("convert"), QStringLiteral("-O"), QStringLiteral("vpc"),
                                               QStringLiteral("-o"), QStringLiteral("subformat=dynamic"), source, vhd});

    SettingsXml* settings = SettingsXml::instance();
    const SettingsXmlElement remembered =
        settings->rootChild(QStringLiteral("storages")).child(QStringLiteral("mounted-images"));
    remembered.clear(false);
    PageCommander commander(root.get());
    QAction action(QStringLiteral("cmdDI_Mount"), nullptr);
    QObject::connect(&action, &QAction::triggered, &commander, &Core::Commander::triggerDiskImageMount);
    const struct {
        const char* name;
        QString path;
        bool autoload;
    } cases[] = {{"descriptor of the create task", dim, true}, {"dynamic VHD", vhd, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int dialogs = 0;
        PageTest::dialogScript() = [&](FeatureTaskDlg& dialog) {
            ++dialogs;
            type(dialog, c.path);
            caption(dialog)->setText(QStringLiteral("Shown %1").arg(c.name));
            dialog.findChild<QCheckBox*>(QStringLiteral("chkAutoload"))->setChecked(c.autoload);
            dialog.accept();
            return dialog.result();
        };
        action.trigger();
        EXPECT_EQ(dialogs, 1);
        NodeDevice* disk = root->findImage(c.path);
        ASSERT_TRUE(disk) << "the image is among the devices";
        EXPECT_EQ(disk->descriptor().caption, QStringLiteral("Shown %1").arg(c.name));
        QByteArray first(512 * 4, '\0');
        int error = 0;
        ASSERT_TRUE(disk->storage()->ReadSectors(0, 4, first.data(), &error));
        EXPECT_EQ(first, contentOf(source).left(512 * 4));
        EXPECT_EQ(remembered.textsByTag(QStringLiteral("file")).contains(c.path), c.autoload);
    }

    // Cancelled: nothing is mounted.
    const int devices = root->allDevices().size();
    PageTest::dialogScript() = [](FeatureTaskDlg&) { return 0; };
    action.trigger();
    EXPECT_EQ(root->allDevices().size(), devices);
}

TEST_F(PagesFixture, TheVerifyTaskChecksTheFileChosenOnItsPage)
{
    const QString source = NodeTest::sparseFile(dir, QStringLiteral("checked.img"), 2 << 20);
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek(4096);
        file.write(QByteArray(300000, 'v'));
    }
    auto* create = new DiskImages::OptionsCreate(mount(source));
    create->folder = images;
    const QString dim = create->descriptorFor(root->findImage(source)).path;
    ASSERT_EQ(runTask(create), 0x01);
    const QString piece = Descriptor::fromFile(dim).files().value(0);
    ASSERT_FALSE(piece.isEmpty());

    for (bool flipped : {false, true}) {
        SCOPED_TRACE(flipped);
        if (flipped) {
            QFile file(piece);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            file.seek(5000);
            file.putChar('x');
        }
        auto* verify = new OptionsVerify(root.get(), kVerifyWord);
        ASSERT_TRUE(runDialog(*verify, [&](FeatureTaskDlg& dialog) { type(dialog, dim); }));
        EXPECT_EQ(verify->descriptor.files(), QStringList{piece});
        QString errors;
        const auto ended = QObject::connect(kernel.get(), &Core::Kernel::executionComplete, [&](ProcessTag* tag) {
            errors = tag->entryText(QStringLiteral("errors"));
        });
        EXPECT_EQ(runTask(verify), flipped ? 0x10 : 0x01);
        QObject::disconnect(ended);
        EXPECT_EQ(errors.contains(QLatin1String("checksum does not match")), flipped) << errors.toStdString();
    }
}
