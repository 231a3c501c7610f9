#pragma once

// The main window over a real root with an image attached as a disk: the
// dialogs are answered by the test, the target folder is opened by a fake,
// and the shell's state is the test's own.

#include "QuilletTestSupport.h"
#include "Quillet_S.h"
#include "ShellState.h"
#include "simpleModeWidget.h"

#include "platform/FakeFrameworkPlatform.h"

#include "Kernel/cRoot.h"

#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>

struct QuilletWindowTest : ::testing::Test {
    QTemporaryDir dir;
    QuilletTest::NoMachineDisks machine;
    QuilletTest::FakeDialogs dialogs;
    Platform::FakeExternalOpener opener;
    cRoot* root = nullptr;
    std::unique_ptr<Quillet_S> window;
    QString image;
    QString target;

    // windowSize: the window's stored size; idleMs: how long the kernel may
    // stay busy after the test before the window goes.
    explicit QuilletWindowTest(QSize windowSize = QSize(900, 650), int idleMs = 30000)
        : m_windowSize(windowSize), m_idleMs(idleMs)
    {
    }

    void SetUp() override
    {
        shell() = ShellState();
        shell().programFolder = dir.path() + QLatin1Char('/');
        shell().windowPos = QPoint(80, 80);
        shell().windowSize = m_windowSize;
        shell().columnWidthsText = defaultColumnWidthsText();
        Quillet_S::setTaskbarFactory(nullptr);
        Platform::setExternalOpener(&opener);
        simpleMode_treeWidget::setSignatureSearch(simpleMode_treeWidget::kernelSignatureSearch());
        target = dir.filePath("out");
        ASSERT_TRUE(QDir().mkpath(target));
    }
    void TearDown() override
    {
        if (window) {
            EXPECT_TRUE(TestUtil::WaitFor([] { return !shell().kernelRoot->IsProcessRunning(nullptr); }, m_idleMs));
            window->centralPage()->scanPage()->fillThread()->wait();
            window.reset();
        } else if (root) {
            DeleteRootIfIdle(root);
        }
        Platform::setExternalOpener(nullptr);
        Quillet_S::setTaskbarFactory(nullptr);
        shell() = ShellState();
    }
    simpleModeWidget* central() const { return window->centralPage(); }
    simpleMode_treeWidget* page() const { return central()->scanPage(); }
    QPushButton* button(const char* name) const { return central()->findChild<QPushButton*>(name); }

private:
    QSize m_windowSize;
    int m_idleMs;
};
