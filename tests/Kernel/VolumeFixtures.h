#pragma once

// What the file-system families' fixtures share: images made by a fixture
// script, a volume opened from an image file or from bytes, a writable copy
// in memory that answers the kernel's questions, and reading a tree of
// entries back.

#include "DiscoveryTestSupport.h"
#include "TestJob.h"

#include "CEntry.h"
#include "CVolume.h"

#include "TestUtil.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <memory>

namespace FsFixtures {

// Path of the image NAME that the shell script makes in DIR on first use;
// empty when it could not be made.
inline QString ScriptImage(const QString& dir, const QString& script, const QString& name, int timeoutMs = 600000)
{
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".img");
    if (RunTool(QStringLiteral("bash"), {script, dir, name}, timeoutMs).isNull())
        return QString();
    return QFileInfo::exists(path) ? path : QString();
}

inline QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QByteArray Md5(const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex(); }

inline CEntry* Child(CEntry* folder, const QString& name)
{
    for (int i = 0; folder && i < folder->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(folder->GetChild(i));
        if (child->GetDisplayName() == name)
            return child;
    }
    return nullptr;
}

// The entry at a path of names below FOLDER; null when a name is missing.
inline CEntry* FindBelow(CEntry* folder, const QString& path, QChar separator = QLatin1Char('/'))
{
    for (const QString& part : path.split(separator, Qt::SkipEmptyParts))
        folder = Child(folder, part);
    return folder;
}

// The entry at a path from the volume's root ("/" for the root itself).
inline CEntry* Find(CVolume* volume, const QString& path, QChar separator = QLatin1Char('/'))
{
    return FindBelow(volume->GetRootEntry(), path, separator);
}

// An entry's data up to its size through its handle; a null array when a read failed.
inline QByteArray ReadEntry(CEntry* entry)
{
    QByteArray data(int(entry->GetTotalSize()), '\0');
    for (qint64 done = 0; done < data.size();) {
        const quint32 piece = quint32(qMin<qint64>(1 << 20, data.size() - done));
        int error = 0;
        if (!entry->ReadData(quint64(done), piece, data.data() + done, &error))
            return QByteArray();
        done += piece;
    }
    return data;
}

// The first volume of type V of an image file (opened as a raw image device
// through the root) or of bytes in memory, with the messages the kernel sent.
template <typename V> struct OpenedVolume {
    CRoot* root = new CRoot;
    QObject context;
    QStringList messages;
    CDevice* device = nullptr;
    std::unique_ptr<CDevice> memory;
    V* volume = nullptr;

    explicit OpenedVolume(const QString& path) : OpenedVolume() { Attach(Disk::OpenImage(root, path)); }
    explicit OpenedVolume(const QByteArray& bytes) : OpenedVolume()
    {
        memory = Disk::MemoryDevice(root, bytes);
        Attach(memory.get());
    }
    ~OpenedVolume()
    {
        memory.reset();
        root->DeleteIfIdle();
    }
    OpenedVolume(const OpenedVolume&) = delete;
    OpenedVolume& operator=(const OpenedVolume&) = delete;
    bool Said(const QString& text) const { return !messages.filter(text).isEmpty(); }

protected:
    OpenedVolume()
    {
        QObject::connect(root, &cRoot::kernelInternal, &context,
                         [this](const InternalEvent& e) { messages << e.text; });
    }
    void Attach(CDevice* opened)
    {
        device = opened;
        for (int i = 0; device && i < device->GetVolumeCount() && !volume; ++i)
            volume = dynamic_cast<V*>(device->GetVolume(i));
    }
};

// An image handle over bytes that counts its writes, can refuse them or fail some.
class WipeImageHandle : public Disk::BytesImageHandle {
public:
    explicit WipeImageHandle(const QByteArray& bytes) : Disk::BytesImageHandle(bytes, 9) {}
    int writes = 0;
    bool writable = true;
    // Sectors whose writes fail with error 29 the first failures times.
    QVector<quint64> badWrites;
    int failures = 1 << 30;
    bool IsWritable() override { return writable; }
    bool ReadWrite(bool read, quint64 sector, quint32 count, char* buffer, int* error) override
    {
        if (!read) {
            ++writes;
            for (quint64 s : badWrites)
                if (s >= sector && s < sector + count && failures > 0) {
                    --failures;
                    *error = 29;
                    return false;
                }
        }
        return Disk::BytesImageHandle::ReadWrite(read, sector, count, buffer, error);
    }
};

// A writable copy in memory with its first volume of type V, the messages and
// questions the kernel sent; the job answers each question with the next
// answer (the last repeats).
template <typename V> struct VolumeCopy {
    CRoot* root = new CRoot;
    WipeImageHandle* handle = nullptr;
    std::unique_ptr<CDevice> device;
    V* volume = nullptr;
    TestJob* job = nullptr;
    QObject context;
    QStringList messages;
    QVector<ActionEvent> questions;
    QVector<int> answers{Abort};

    explicit VolumeCopy(const QByteArray& bytes)
    {
        QObject::connect(root, &cRoot::kernelInternal, &context,
                         [this](const InternalEvent& e) { messages << e.text; });
        QObject::connect(root, &cRoot::kernelAction, &context, [this](ActionEvent& e) {
            questions.append(e);
            if (e.allowed)
                *e.answer = answers.value(questions.size() - 1, answers.last());
        });
        PlatformDeviceInfo info = MakeInfo(0, PlatformClassPhysicalDrive, 0, StorageKindRawImage);
        handle = new WipeImageHandle(bytes);
        device.reset(new CDevice(root, info, handle));
        for (int i = 0; i < device->GetVolumeCount() && !volume; ++i)
            volume = dynamic_cast<V*>(device->GetVolume(i));
        job = new TestJob(root);
    }
    ~VolumeCopy()
    {
        delete job;
        device.reset();
        root->DeleteIfIdle();
    }
    VolumeCopy(const VolumeCopy&) = delete;
    VolumeCopy& operator=(const VolumeCopy&) = delete;
    const QByteArray& Bytes() const { return handle->data; }
    bool Said(const QString& text) const { return !messages.filter(text).isEmpty(); }

    // Runs a wipe pass inside the step of a job of this copy's root, as a
    // wipe job does: prepare (given the job) answers the job's total, pass
    // runs in the step. The positions the job showed from inside the step.
    QVector<quint64> StepProgress(const std::function<quint64(CProcess*)>& prepare, const std::function<bool()>& pass,
                                  bool* passed)
    {
        QVector<quint64> shown;
        QObject observer;
        QObject::connect(root, &cRoot::kernelProgress, &observer, [&shown](const ProgressEvent& e) {
            if (e.state == Running && e.total != 0 && e.position != 0)
                shown.append(e.position);
        });
        TestJob runner(root, 0);
        const quint64 total = prepare(&runner);
        runner.prepare = [total] { return total; };
        runner.step = [&](quint64, quint64* advance) {
            *passed = pass();
            *advance = total;
            return false;
        };
        runner.start();
        TestUtil::WaitFor([&runner] { return runner.isFinished(); }, 120000);
        QCoreApplication::processEvents();
        return shown;
    }
};

} // namespace FsFixtures
