// Parts of Ondrel's application object that run without its own application
// instance: the final power action of an unattended run, and the images
// mounted again at start.

#include "OndrelApplication.h"

#include "FrameworkTestApplication.h"
#include "NodeRoot.h"
#include "OndrelWidgetTestSupport.h"
#include "ProgramServices.h"
#include "SettingsXml.h"
#include "../../nodes/NodeTestSupport.h"
#include "Kernel/StorageEnumerator.h"
#include "Kernel/cRoot.h"

#include <QDir>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace {

// The reference leads to the presenter held by the application's platform, so an answer set
// through it stays in force for later tests until it is put back.
FakeMessagePresenter& presenter()
{
    return FrameworkTestApplication::instance()->platform().messages;
}

struct FinalActionCase {
    const char* name;
    QMessageBox::StandardButton answer; // NoButton: the count-down ran out
    // Action codes the runner must have received by the end of the first call, in order; empty
    // when the answer stops the action.
    QList<int> powered;
};

class FinalActionTest : public ::testing::TestWithParam<FinalActionCase> {};

TEST_P(FinalActionTest, CountDownGoesAheadUnlessCanceled)
{
    QList<int> powered;
    // The runner stands in for the real power action and only records the code. It holds a
    // reference to a local, so it must be unset before this function ends.
    Application::setPowerRunner([&powered](int action) {
        powered << action;
        return true;
    });
    // Declared after the list, so it runs before the list is destroyed, also when the ASSERT below
    // returns early.
    const auto restore = qScopeGuard([] {
        Application::setPowerRunner(nullptr);
        presenter().answer = QMessageBox::Ok;
    });
    presenter().shown.clear();
    presenter().answer = GetParam().answer;

    Application::runFinalAction(3);
    ASSERT_EQ(presenter().shown.size(), 1);
    EXPECT_EQ(presenter().shown.first().defaultButton, QMessageBox::Ok) << "the count-down presses it";
    EXPECT_EQ(powered, GetParam().powered);

    // The count is still 1 from the first call, so a box raised for action 0 would make it 2.
    Application::runFinalAction(0);
    EXPECT_EQ(presenter().shown.size(), 1) << "no final action, no box";
}

INSTANTIATE_TEST_SUITE_P(Answers, FinalActionTest,
                         ::testing::Values(FinalActionCase{"CountDownRanOut", QMessageBox::NoButton, {3}},
                                           FinalActionCase{"Ok", QMessageBox::Ok, {3}},
                                           FinalActionCase{"Cancel", QMessageBox::Cancel, {}}),
                         [](const ::testing::TestParamInfo<FinalActionCase>& info) {
                             // The name becomes the last part of the test's name, as in
                             // ".../Cancel"; googletest needs it unique and free of spaces.
                             return std::string(info.param.name);
                         });

TEST(OndrelApplication, DiVerbMountsTheImageGiven)
{
    OndrelWidgetTest::EditorCommandersScope commanders;
    // Compared as a difference, so the check does not rely on the counter's starting value.
    const int before = commanders.solution->diskImageMounts;
    EXPECT_TRUE(Application::executeDiskImageVerb(*FrameworkTestApplication::instance(), QStringLiteral("di"),
                                                  QStringLiteral("C:/images/a.vhd")));
    EXPECT_EQ(commanders.solution->diskImageMounts, before + 1);
    EXPECT_FALSE(Application::executeDiskImageVerb(*FrameworkTestApplication::instance(), QStringLiteral("dx"),
                                                   QStringLiteral("/images/a.vhd")));
    EXPECT_EQ(commanders.solution->diskImageMounts, before + 1);
}

TEST(OndrelApplication, RecordedImagesAndTheOneGivenAreMountedAtStartAndAMissingOneIsDropped)
{
    // Lives on the stack while installed globally, so the guard below has to put the previous
    // enumerator back before this one is destroyed.
    Platform::FakeStorageEnumerator machine;
    Platform::IStorageEnumerator* previous = Platform::SetStorageEnumerator(&machine);
    NodeRoot::setInstance(new NodeRoot(CreateRoot()));
    Ondrel::wireNodeTree();
    // Replaces the tree while the fake enumerator is still installed, and only then gives the
    // enumerator back.
    const auto restore = qScopeGuard([previous] {
        NodeRoot::setInstance(new NodeRoot(nullptr));
        Ondrel::wireNodeTree();
        Platform::SetStorageEnumerator(previous);
    });
    OndrelWidgetTest::EditorCommandersScope commanders;
    QTemporaryDir dir;
    const QString recorded = NodeTest::sparseFile(dir, QStringLiteral("recorded.img"), 1 << 20);
    // Only a path: no file is created under it, which makes it the missing image.
    const QString gone = dir.filePath(QStringLiteral("gone.img"));
    NodeTest::sparseFile(dir, QStringLiteral("given.img"), 1 << 20);
    const SettingsXmlElement mounted =
        SettingsXml::instance()->rootChild(QStringLiteral("storages")).child(QStringLiteral("mounted-images"));
    mounted.clear(false);
    for (const QString& path : {gone, recorded})
        mounted.appendChild(QStringLiteral("file")).setText(path);

    // The one given is named relative to the current folder.
    const QString current = QDir::currentPath();
    // The working folder belongs to the whole process, so it is changed for this one call and set
    // back before any check can fail.
    QDir::setCurrent(dir.path());
    Application::remountImages(QStringLiteral("given.img"));
    QDir::setCurrent(current);

    NodeRoot* root = NodeRoot::existingInstance();
    EXPECT_TRUE(root->findImage(recorded));
    EXPECT_TRUE(root->findImage(dir.filePath(QStringLiteral("given.img"))));
    EXPECT_EQ(root->imageDevices().size(), 2);
    EXPECT_EQ(mounted.textsByTag(QStringLiteral("file")), (QStringList{dir.filePath(QStringLiteral("given.img")), recorded}))
        << "the missing image leaves the list, the given one joins it";

    // At the next start the same images are mounted once each.
    Application::remountImages(QString());
    // Both images are already mounted and listed, so a second mount of either would raise the
    // count above 2.
    EXPECT_EQ(root->imageDevices().size(), 2);
    // Empties the list again, so that later tests do not find paths into the deleted temporary
    // folder.
    mounted.clear(false);
}

}
