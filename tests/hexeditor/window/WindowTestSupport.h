#pragma once

// A node root over a real kernel root, a raw disk image mounted as a disk, a
// processing kernel whose task signals the tests send, and plain nodes.

#include "Application.h"
#include "INodeTree.h"
#include "IProcessingKernel.h"
#include "NodeDevice.h"
#include "NodeRoot.h"
#include "DiskImageDescriptor.h"
#include "Kernel/StorageEnumerator.h"
#include "Kernel/cRoot.h"
#include "Kernel/CEntry.h"
#include "window/View.h"

#include "FrameworkTestApplication.h"
#include "SettingsXml.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <memory>

namespace WindowTests {

class FakeKernel : public Framework::IProcessingKernel {
public:
    bool isExecuting() const override { return false; }
    bool isQueueEmpty() const override { return true; }
    int totalProgress() const override { return -1; }
    quint8 combinedResult() const override { return 0; }
};

struct FakeTasks : HexEditor::TaskTargets {
    NodeCore* targetNode(ProcessTag* tag) const override { return targets.value(tag); }
    bool onlyReads(ProcessTag* tag) const override { return readers.contains(tag); }
    QHash<ProcessTag*, NodeCore*> targets;
    // Tasks that only read their disk, as an image of it does.
    QSet<ProcessTag*> readers;
};

// A node of any kind without kernel objects.
class PlainNode : public NodeStatic {
public:
    PlainNode(quint32 attributes, const QString& title, NodeCore* parent = nullptr) : NodeStatic(attributes, parent)
    {
        setText(2, title);
        setText(6, title);
    }
    const NodeColumnSet& columns() const override
    {
        static const NodeColumnSet set;
        return set;
    }
};

// A file node over a kernel entry, below a drive node.
class FileNode : public PlainNode, public IKernelStorage {
public:
    FileNode(CEntry* entry, NodeCore* drive) : PlainNode(0x80, QStringLiteral("file.bin"), drive), m_entry(entry) {}
    cStorage* storage() const override { return m_entry; }
    CEntry* entry() const override { return m_entry; }

private:
    CEntry* m_entry;
};

inline FakeMessagePresenter& messages()
{
    return FrameworkTestApplication::instance()->platform().messages;
}

struct WindowFixture : ::testing::Test {
    QTemporaryDir dir;
    Platform::FakeStorageEnumerator machine;
    Platform::IStorageEnumerator* previousMachine = nullptr;
    std::unique_ptr<NodeRoot> root;
    // Owned by the application while the test runs.
    FakeKernel* kernel = nullptr;
    FakeTasks tasks;

    void SetUp() override
    {
        previousMachine = Platform::SetStorageEnumerator(&machine);
        root.reset(new NodeRoot(CreateRoot()));
        Framework::setNodeTree(root.get());
        kernel = new FakeKernel;
        Framework::Application::instance()->setProcessingKernel(kernel);
        HexEditor::View::setTaskTargets(&tasks);
        messages().shown.clear();
        forgetEditorSettings();
    }
    void TearDown() override
    {
        forgetEditorSettings();
        HexEditor::View::setTaskTargets(nullptr);
        Framework::Application::instance()->setProcessingKernel(nullptr);
        Framework::setNodeTree(nullptr);
        root.reset();
        Platform::SetStorageEnumerator(previousMachine);
    }

    // Every window shares them: what one test chooses must not reach the next.
    static void forgetEditorSettings()
    {
        if (SettingsXml* settings = SettingsXml::instance())
            settings->root().child(QStringLiteral("views")).child(QStringLiteral("view-hexeditor"))
                .removeChildren(QStringLiteral("hex-editor"));
    }

    // 1 MiB of a byte pattern, no partition table.
    QString rawImage(const QString& name)
    {
        const QString path = dir.filePath(name);
        QByteArray bytes(1 << 20, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7) ^ (i >> 8));
        bytes[510] = 0;
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? path : QString();
    }
    NodeDevice* mount(const QString& path)
    {
        return root->mountImage(DiskImages::Descriptor(path));
    }
    static QByteArray fileBytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

}
