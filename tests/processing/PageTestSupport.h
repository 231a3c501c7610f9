#pragma once

// What the page tests share: the task dialog answered by a script of the
// test instead of the user, and pictures of what they show, kept only when
// TOOLKIT_SCREENSHOT_DIR names a folder.

#include "tasks/FeatureTaskDlg.h"

#include <QCoreApplication>
#include <QDir>
#include <QSize>
#include <QTest>
#include <QWidget>

#include <functional>

namespace PageTest {

using DialogScript = std::function<int(FeatureTaskDlg&)>;

// The script the next task dialog runs in place of its event loop; its
// answer is the dialog's. Without one the dialog is cancelled (0).
inline DialogScript& dialogScript()
{
    static DialogScript script;
    return script;
}

inline int runDialogScript(FeatureTaskDlg& dialog)
{
    return dialogScript() ? dialogScript()(dialog) : 0;
}

// Every task dialog from here on runs the script; until endDialogScript.
inline void beginDialogScript()
{
    FeatureTaskDlg::setRunner(&runDialogScript);
}

inline void endDialogScript()
{
    FeatureTaskDlg::setRunner(nullptr);
    dialogScript() = nullptr;
}

inline QString screenshotFolder()
{
    return qEnvironmentVariable("TOOLKIT_SCREENSHOT_DIR");
}

// Saves <name>.png of the widget as shown, at least of the given size, in
// the screenshot folder; nothing without one.
inline void keepShot(QWidget& widget, const QString& name, const QSize& atLeast = QSize(720, 480))
{
    const QString folder = screenshotFolder();
    if (folder.isEmpty())
        return;
    widget.show();
    widget.resize(widget.size().expandedTo(atLeast));
    QTest::qWait(100);
    widget.grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace PageTest
