/*
 * Opens the volume of type V on an image, from a file or from bytes held in memory, and keeps the
 * texts of the root's internal events for the test to search. Both holders connect to the root
 * before the device is made, so messages sent during discovery are caught too. The volume pointer
 * stays null unless the device has exactly one volume and that volume is a V, so a test has to
 * check it first.
 */
#pragma once

// The volume of a family on an image: opened read-only through the root, or
// as a writable copy in memory that records the messages and questions it
// sent (the job answers each question with the next answer; the last repeats).

#include "DiscoveryTestSupport.h"
#include "Ext/ExtWipeSupport.h"
#include "TestJob.h"

#include "CDevice.h"
#include "KernelEvents.h"
#include "Root/CRoot.h"

#include <QObject>
#include <QStringList>
#include <QVector>

#include <memory>

namespace VolumeImages {

template <typename V> struct Opened {
    CRoot* root = new CRoot;
    CDevice* device = nullptr;
    V* volume = nullptr;
    QObject context;
    QStringList messages;
    explicit Opened(const QString& path)
    {
        QObject::connect(root, &cRoot::kernelInternal, &context,
                         [this](const InternalEvent& e) { messages << e.text; });
        device = Disk::OpenImage(root, path);
        if (device && device->GetVolumeCount() == 1)
            volume = dynamic_cast<V*>(device->GetVolume(0));
    }
    ~Opened() { root->DeleteIfIdle(); }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    bool Said(const QString& text) const { return !messages.filter(text).isEmpty(); }
};

template <typename V> struct Copy {
    CRoot* root = new CRoot;
    ExtWipe::WipeImageHandle* handle = nullptr;
    std::unique_ptr<CDevice> device;
    V* volume = nullptr;
    TestJob* job = nullptr;
    QObject context;
    QStringList messages;
    QVector<ActionEvent> questions;
    // Abort answers a question when the test sets nothing. The list must never be emptied, as the
    // handler calls last() on it.
    QVector<int> answers{Abort};

    explicit Copy(const QByteArray& bytes)
    {
        QObject::connect(root, &cRoot::kernelInternal, &context,
                         [this](const InternalEvent& e) { messages << e.text; });
        QObject::connect(root, &cRoot::kernelAction, &context, [this](ActionEvent& e) {
            questions.append(e);
            // The event was appended just above, so size() - 1 is the index of this question: the
            // first one takes answers[0].
            if (e.allowed)
                *e.answer = answers.value(questions.size() - 1, answers.last());
        });
        PlatformDeviceInfo info = MakeInfo(0, PlatformClassPhysicalDrive, 0, StorageKindRawImage);
        handle = new ExtWipe::WipeImageHandle(bytes);
        device.reset(new CDevice(root, info, handle));
        if (device->GetVolumeCount() == 1)
            volume = dynamic_cast<V*>(device->GetVolume(0));
        job = new TestJob(root);
    }
    ~Copy()
    {
        // The job and the device were both built on the root, so they go before it.
        delete job;
        device.reset();
        root->DeleteIfIdle();
    }
    Copy(const Copy&) = delete;
    Copy& operator=(const Copy&) = delete;
    const QByteArray& Bytes() const { return handle->data; }
    bool Said(const QString& text) const { return !messages.filter(text).isEmpty(); }
};

} // namespace VolumeImages
