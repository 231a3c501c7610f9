/*
 * A JobEvents hooks the root's signals when it is built, so it has to exist before the job is
 * started; Run then waits for the thread, and the lists can be read. The lists are not cleared
 * between runs, so a second job on the same object adds to them and Final still gives the first
 * final event. CheckResult wraps this order for a check. The other functions make repeatable test
 * data, read files back and sum them as the jobs do.
 */
#pragma once

// Runs the image jobs with the event loop turning: answers their questions by
// a policy the test gives and keeps every event they send.

#include "TestUtil.h"

#include "Root/CRoot.h"
#include "Thread_CheckImage.h"
#include "Thread_CreateImage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

#include <functional>
#include <zlib.h>

namespace ImageJobTest {

class JobEvents {
public:
    explicit JobEvents(CRoot* root) : root(root)
    {
        QObject::connect(root, &cRoot::kernelAction, &context, [this](ActionEvent& event) {
            actions.append(event);
            // An event that allows no answer is a mere notice and is just recorded. Without an
            // answer function the event keeps whatever answer it came with.
            if (event.allowed && answer)
                *event.answer = answer(event);
        });
        QObject::connect(root, &cRoot::kernelString, &context, [this](StringEvent& event) {
            strings.append(event.kind);
            if (rename)
                *event.text = rename(event.kind, *event.text);
        });
        QObject::connect(root, &cRoot::kernelCreateImage, &context,
                         [this](const CreateImageEvent& event) { images.append(event); });
        QObject::connect(root, &cRoot::kernelCheckImage, &context,
                         [this](const CheckImageEvent& event) { checks.append(event.result); });
        QObject::connect(root, &cRoot::kernelVolumeLocking, &context,
                         [this](const VolumeLockingEvent& event) { locking.append(event.state); });
        QObject::connect(root, &cRoot::kernelInternal, &context,
                         [this](const InternalEvent& event) { internals.append(event.text); });
    }

    // Waits for the job's thread, then delivers what it queued.
    bool Run(QThread* job)
    {
        if (!job)
            return false;
        const bool ended = TestUtil::WaitFor([job] { return job->isFinished(); }, 60000);
        QCoreApplication::processEvents();
        return ended;
    }

    QStringList CreatedPieces() const
    {
        QStringList paths;
        for (const CreateImageEvent& event : images)
            if (event.kind == 0)
                paths << event.path;
        return paths;
    }
    // Null when the job ended without a final event, as after an abort. The pointer leads into
    // images and holds until that list changes.
    const CreateImageEvent* Final() const
    {
        for (const CreateImageEvent& event : images)
            if (event.kind == 2)
                return &event;
        return nullptr;
    }
    QVector<int> ActionCodes() const
    {
        QVector<int> codes;
        for (const ActionEvent& event : actions)
            codes.append(event.code);
        return codes;
    }

    CRoot* root;
    QObject context;
    std::function<int(const ActionEvent&)> answer;
    std::function<QString(int kind, const QString& text)> rename;
    QVector<ActionEvent> actions;
    QVector<int> strings;
    QVector<CreateImageEvent> images;
    QVector<int> checks;
    QVector<int> locking;
    QStringList internals;
};

inline quint32 Adler(const QByteArray& data)
{
    return quint32(adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.constData()),
                           uInt(data.size())));
}

inline QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QByteArray Joined(const QStringList& paths)
{
    QByteArray all;
    for (const QString& path : paths)
        all += ReadAll(path);
    return all;
}

// Text, zeros and random bytes in turn, as disks hold them.
inline QByteArray MixedData(int bytes, quint32 seed)
{
    QByteArray data(bytes, '\0');
    QRandomGenerator random(seed);
    const QByteArray text = "The quick brown fox jumps over the lazy dog; sector ";
    // Chunks of 4096 bytes alternate: text at 0, zeros at 4096, random bytes at 8192, text again
    // at 12288. The text is indexed by absolute offset, so the chunk at 12288 starts with "fox"
    // and not with "The".
    for (int at = 0; at < bytes; at += 4096) {
        const int part = (at / 4096) % 3;
        for (int i = at; i < qMin(bytes, at + 4096); ++i)
            data[i] = part == 0 ? text[i % text.size()] : part == 1 ? '\0' : char(random.generate());
    }
    return data;
}

// Gives -1 when the job did not start, did not end within a minute or sent any number of results
// other than one.
inline int CheckResult(CRoot* root, int type, const QStringList& paths, int a = 0, int b = 0)
{
    JobEvents events(root);
    QThread* job = Thread_CheckImage::Start(root, type, paths, a, b);
    if (!events.Run(job) || events.checks.size() != 1)
        return -1;
    return events.checks.first();
}

} // namespace ImageJobTest
