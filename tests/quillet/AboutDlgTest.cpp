// The fixture uses the fill thread and the scan page whole.
#include "simpleMode_fillTree_thread.h"
#include "simpleMode_treeWidget.h"
#include "QuilletWindowFixture.h"
#include "about_Dlg.h"

#include "update/ProductIdentity.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

QString plainText(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

// What the About box showed when it was up.
struct Seen {
    QString title;
    QString versions;
    QWidget* parent = nullptr;
    QSize size;
    QSize minimum;
    QSize maximum;
};

}

// The box on its own: fixed at 450 x 260, the product's title name and
// version, the update framework's and the kernel's versions; its link opens the
// product's page whatever the link says, and Ok closes it.
TEST(AboutBox, VersionsNoticeAndLink)
{
    Platform::FakeExternalOpener opener;
    Platform::setExternalOpener(&opener);
    shell() = ShellState();
    Update::setProductIdentity(Update::kQuilletProductId, QStringLiteral("26.0.2"), 0);

    about_Dlg dialog;
    EXPECT_EQ(dialog.objectName(), "about_Dlg");
    EXPECT_EQ(dialog.windowTitle(), "About");
    EXPECT_EQ(dialog.minimumSize(), QSize(450, 260));
    EXPECT_EQ(dialog.maximumSize(), QSize(450, 260));
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    auto* side = dialog.findChild<QLabel*>("label");
    EXPECT_FALSE(side->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_EQ(side->width(), 120);

    const QStringList lines = plainText(dialog.findChild<QLabel*>("label_3")->text()).split('\n');
    ASSERT_EQ(lines.size(), 3) << lines.join('|').toStdString();
    EXPECT_EQ(lines[0], "Tarnwell 26.0.2");
    EXPECT_EQ(lines[1], "Security v. 1.51");
    // Without a kernel root there is no platform name to add.
    EXPECT_EQ(lines[2], "Kernel v. " + GetKernelVersion() + ", ");

    auto* notice = dialog.findChild<QLabel*>("label_2");
    EXPECT_FALSE(notice->openExternalLinks());
    EXPECT_TRUE(plainText(notice->text()).contains("More info: " + about_Dlg::productPage()));
    dialog.show();
    emit notice->linkActivated(QStringLiteral("https://elsewhere.example/changed"));
    EXPECT_EQ(opener.opened, QStringList{about_Dlg::productPage()});

    dialog.findChild<QPushButton*>("pushButton")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    Platform::setExternalOpener(nullptr);
}

// Help > About in the main window opens the box modally over it, with the
// platform name of the window's kernel root.
TEST_F(QuilletWindowTest, HelpAboutOpensTheAboutBox)
{
    Update::setProductIdentity(Update::kQuilletProductId, QStringLiteral("26.0.2"), 0);
    root = CreateRoot();
    window.reset(new Quillet_S(nullptr, root));
    window->show();
    ASSERT_TRUE(TestUtil::WaitFor([this] { return window->windowTitle() == "Tarnwell" && root->IsInitFinished(); }));

    QAction* about = window->action("actionAbout");
    ASSERT_TRUE(about);
    EXPECT_TRUE(about->isEnabled());
    Seen seen;
    QTimer::singleShot(0, [&seen] {
        auto* dialog = qobject_cast<about_Dlg*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        seen = {dialog->windowTitle(), plainText(dialog->findChild<QLabel*>("label_3")->text()), dialog->parentWidget(),
                dialog->size(), dialog->minimumSize(), dialog->maximumSize()};
        dialog->findChild<QPushButton*>("pushButton")->click();
    });
    about->trigger();
    EXPECT_EQ(seen.title, "About");
    EXPECT_EQ(seen.parent, window.get());
    EXPECT_EQ(seen.size, QSize(450, 260));
    EXPECT_EQ(seen.minimum, seen.maximum);
    const QString platform = root->GetPlatformName();
    ASSERT_FALSE(platform.isEmpty());
    EXPECT_TRUE(seen.versions.endsWith("Kernel v. " + GetKernelVersion() + ", " + platform))
        << seen.versions.toStdString();
    EXPECT_TRUE(seen.versions.startsWith("Tarnwell 26.0.2\n")) << seen.versions.toStdString();
}
