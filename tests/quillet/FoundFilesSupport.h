#pragma once

// Scanned volumes for the found-files tree's tests: FAT images that mtools
// fills (deleted files and folders included), opened in a kernel root,
// quick-scanned by the volume scan job and read by the fill thread.

#include "QuilletTestSupport.h"
#include "simpleMode_fillTree_thread.h"
#include "simpleMode_treeModel.h"

#include "Kernel/CDevice.h"
#include "Kernel/CScanner.h"
#include "Kernel/CVolume.h"
#include "Kernel/Thread_ScanVolume.h"

#include <QFile>

namespace QuilletTest {

// A scanner that only answers for its catalogue: no device, nothing found.
struct CatalogueOnly : cScanner {
    CDevice* GetScanParameters(QVector<quint64>*, QVector<quint64>*, QVector<int>*, QVector<int>*, QString*,
                               bool*) const override
    {
        return nullptr;
    }
    quint64 GetProgress(QDateTime*, QDateTime*) const override { return 0; }
    unsigned GetFoundFileCount() const override { return 0; }
    CEntry* GetFoundFile(unsigned, quint64*, int*) const override { return nullptr; }
    CEntry* GetFoundTypeFolder(unsigned) const override { return nullptr; }
    QVector<int> GetUngroupedTemplates() const override { return {}; }
    QString GetTemplateName(int) const override { return QString(); }
    QByteArray GetStatistics() const override { return QByteArray(); }
    CVolume* BuildVolume(int, quint64, quint64) override { return nullptr; }
    unsigned GetFoundVolumeCount() const override { return 0; }
    CVolume* GetFoundVolume(int) const override { return nullptr; }
    unsigned GetMetadataHitCount() const override { return 0; }
    int GetMetadataHit(int, quint64*) const override { return 0; }
    bool GetExtraFlag() const override { return false; }
};

// Runs mtools' command on the image ("::/path" names inside it).
inline bool mtool(const QString& command, const QString& image, const QStringList& arguments)
{
    return runTool(command, QStringList{QStringLiteral("-i"), image} + arguments);
}

// A file of size bytes to copy into images.
inline QString sourceFile(const QTemporaryDir& dir, const QString& name, int size)
{
    const QString path = dir.filePath(QStringLiteral("src-") + name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(QByteArray(size, 'q'));
    return path;
}

// Runs the quick scan of the volume and waits for its end.
inline bool quickScan(cRoot* root, CVolume* volume)
{
    Thread_ScanVolume* job = Thread_ScanVolume::Create(volume, false, QVector<int>(), QString(), false);
    if (!job)
        return false;
    return TestUtil::WaitFor([root] { return !root->IsProcessRunning(nullptr); }, 60000);
}

// Fills the model through the fill thread and swaps the branch in, as the scan page does.
inline bool fillThroughThread(simpleMode_treeModel* model, CVolume* volume)
{
    simpleMode_fillTree_thread thread;
    thread.model = model;
    thread.volume = volume;
    bool finished = false;
    QObject::connect(&thread, &simpleMode_fillTree_thread::simpleMode_fillTree_Finished, model,
                     [&] {
                         model->adoptVolumeBranch(thread.takeBranch());
                         finished = true;
                     },
                     Qt::QueuedConnection);
    thread.start();
    return TestUtil::WaitFor([&finished] { return finished; }, 120000);
}

// The row under parent whose name is the text; invalid when there is none.
inline QModelIndex childNamed(const QAbstractItemModel* model, const QModelIndex& parent, const QString& name)
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data().toString() == name)
            return index;
    }
    return QModelIndex();
}

// Every row below parent as "path" lines, folders ending in "/", with the kind.
inline void listRows(const QAbstractItemModel* model, const QModelIndex& parent, const QString& prefix,
                     QStringList* lines)
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        const QString path = prefix + index.data().toString();
        lines->append(path);
        listRows(model, index, path + QLatin1Char('/'), lines);
    }
}

}
