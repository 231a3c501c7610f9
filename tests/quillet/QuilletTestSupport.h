#pragma once

// Fakes for the shell's tests: dialogs answered from a script, a kernel root
// over a machine without disks holding FAT images, and jobs whose progress
// the test hands out step by step.

#include "ShellDialogs.h"

#include "Core/cKernelRoot.h"
#include "Kernel/CProcess.h"
#include "Kernel/StorageEnumerator.h"
#include "Kernel/cRoot.h"
#include "TestUtil.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace QuilletTest {

struct ShownBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
};

// Records every box and clicks the button of the scripted text (the first
// button when the script is empty); folder and file dialogs answer the
// scripted texts.
class FakeDialogs : public IShellDialogs {
public:
    FakeDialogs() { setShellDialogs(this); }
    ~FakeDialogs() override { setShellDialogs(nullptr); }

    void runBox(QMessageBox& box) override
    {
        ShownBox shown{box.windowTitle(), box.text(), box.icon(), {}};
        for (QAbstractButton* button : box.buttons())
            shown.buttons << button->text();
        boxes << shown;
        const QString wanted = clicks.isEmpty() ? QString() : clicks.takeFirst();
        for (QAbstractButton* button : box.buttons())
            if (wanted.isEmpty() || button->text() == wanted) {
                button->click();
                return;
            }
    }
    QString existingFolder(QWidget*, const QString& caption, const QString& start,
                           QFileDialog::Options options) override
    {
        dialogs << caption;
        folderStarts << start;
        folderOptions = options;
        return folder;
    }
    QString saveFileName(QWidget*, const QString& caption, const QString& proposed, const QString& filter,
                         QFileDialog::Options) override
    {
        dialogs << caption + QStringLiteral("|") + proposed + QStringLiteral("|") + filter;
        return saveName;
    }

    QList<ShownBox> boxes;
    QStringList clicks;
    QStringList dialogs;
    QStringList folderStarts;
    QString folder;
    QString saveName;
    QFileDialog::Options folderOptions;
};

// Lines the shell logged while it lives.
struct LogCapture {
    static QStringList& lines()
    {
        static QStringList captured;
        return captured;
    }
    static void handler(QtMsgType, const QMessageLogContext& context, const QString& text)
    {
        if (QLatin1String(context.category) == QLatin1String("quillet"))
            lines() << text;
    }
    QtMessageHandler previous;
    LogCapture() : previous(qInstallMessageHandler(handler)) { lines().clear(); }
    ~LogCapture() { qInstallMessageHandler(previous); }
};

// Runs a tool; false (and a test failure) when it does not end well.
inline bool runTool(const QString& program, const QStringList& arguments, QString* output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted() || !process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << ": " << process.readAllStandardError().toStdString();
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    return true;
}

// A FAT file system over the whole of a new image file of the size.
inline QString fatImage(const QTemporaryDir& dir, const QString& name, const QString& label, int mebibytes = 8)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(mebibytes) << 20))
        return QString();
    file.close();
    if (!runTool(QStringLiteral("mkfs.fat"), {QStringLiteral("-n"), label, path}))
        return QString();
    return path;
}

// A kernel root that lists no disk of the machine.
struct NoMachineDisks {
    Platform::FakeStorageEnumerator machine;
    Platform::IStorageEnumerator* previous = Platform::SetStorageEnumerator(&machine);
    ~NoMachineDisks() { Platform::SetStorageEnumerator(previous); }
};

// A volume scan job that reports the positions of its script, one per step,
// as far as the test hands out permits; a stop ends it between steps.
class ScriptedJob : public CProcess {
public:
    ScriptedJob(cRoot* root, QVector<quint64> positions)
        : CProcess(dynamic_cast<cKernelRoot*>(root), ProcessScanVolume, nullptr), m_positions(std::move(positions))
    {
    }
    quint64 Prepare(int* unit) override
    {
        *unit = 0;
        return 100;
    }
    bool Step(quint64 position, quint64* advance) override
    {
        *advance = 1;
        if (position >= quint64(m_positions.size()))
            return false;
        Advance(m_positions[int(position)] - position);
        while (!gate.tryAcquire(1, 10))
            if (IsStopped())
                return false;
        return true;
    }
    void Finish() override {}

    QSemaphore gate;

private:
    QVector<quint64> m_positions;
};

}
