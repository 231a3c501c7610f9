#pragma once

// ISO 9660 and UDF images made by tests/fixtures/make_optical_fixtures.sh (once
// per build folder) over one generated tree, the volumes of images opened through
// the kernel, and the source tree as the oracle.

#include "../VolumeFixtures.h"

#include "CEntry.h"
#include "CVolume.h"

#include "TestUtil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

#include <functional>

namespace OpticalFixtures {

inline QString Dir() { return QCoreApplication::applicationDirPath() + QStringLiteral("/fixtures/optical"); }

// Path of an image ("joliet.iso"), made on first use; empty when it could not be made.
inline QString Image(const QString& name)
{
    const QString path = Dir() + QLatin1Char('/') + name;
    const QString script = QStringLiteral(TEST_SOURCE_DIR "/fixtures/make_optical_fixtures.sh");
    if (FsFixtures::RunTool(QStringLiteral("bash"), {script, Dir(), name}, 900000).isNull())
        return QString();
    return QFileInfo::exists(path) ? path : QString();
}

inline QString Tree() { return Dir() + QStringLiteral("/tree"); }

using FsFixtures::Child;
using FsFixtures::Md5;
using FsFixtures::ReadEntry;
using FsFixtures::ReadFile;

// Relative path -> md5 of a file, or "folder"; under a folder of the tree when given.
inline QMap<QString, QByteArray> SourceListing(const QString& under = QString(), const QStringList& only = {})
{
    QMap<QString, QByteArray> list;
    const QString base = Tree();
    QDirIterator it(base, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(base.size() + 1);
        if (!under.isEmpty() && !relative.startsWith(under))
            continue;
        if (!only.isEmpty() && !only.contains(relative))
            continue;
        list.insert(relative, QFileInfo(path).isDir() ? QByteArray("folder") : Md5(ReadFile(path)));
    }
    return list;
}

// Every entry under the folder, depth first, with its path of names joined by "/".
inline void Walk(CEntry* folder, const QString& prefix, const std::function<void(CEntry*, const QString&)>& visit)
{
    for (int i = 0; folder && i < folder->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(folder->GetChild(i));
        const QString path = prefix.isEmpty() ? child->GetDisplayName() : prefix + QLatin1Char('/') + child->GetDisplayName();
        visit(child, path);
        if (child->GetAttributes() & AttrDirectory)
            Walk(child, path, visit);
    }
}

// Path -> md5 or "folder" of the live entries under a folder.
inline QMap<QString, QByteArray> KernelListing(CEntry* folder)
{
    QMap<QString, QByteArray> list;
    Walk(folder, QString(), [&](CEntry* entry, const QString& path) {
        if (entry->GetAttributes() & AttrDeleted)
            return;
        list.insert(path, (entry->GetAttributes() & AttrDirectory) ? QByteArray("folder") : Md5(ReadEntry(entry)));
    });
    return list;
}

// A listing as text, one "path md5" a line, for readable differences.
inline std::string Text(const QMap<QString, QByteArray>& list)
{
    QStringList lines;
    for (auto it = list.begin(); it != list.end(); ++it)
        lines << it.key() + QLatin1Char(' ') + QString::fromLatin1(it.value());
    return lines.join(QLatin1Char('\n')).toStdString();
}

inline CEntry* Find(CEntry* root, const QString& path) { return FsFixtures::FindBelow(root, path); }

inline CEntry* Metadata(CVolume* volume, const QString& name)
{
    for (int i = 0; i < volume->GetMetadataEntryCount(); ++i)
        if (volume->GetMetadataEntry(i)->GetDisplayName() == name)
            return volume->GetMetadataEntry(i);
    return nullptr;
}

// The volume of an image (2048-byte sectors for an optical disc) or of bytes in
// memory, with the messages it sent.
template <typename Volume> struct Opened : FsFixtures::OpenedVolume<Volume> {
    using Base = FsFixtures::OpenedVolume<Volume>;
    Opened(const QString& path, bool optical)
    {
        Base::Attach(optical ? Base::root->OpenImageFiles(StorageKindRawImage, {path}, DeviceKindOptical, 2048, 0, 0)
                             : Disk::OpenImage(Base::root, path));
    }
    // An optical disc (2048-byte sectors) or a fixed disk (512).
    Opened(const QByteArray& bytes, bool optical)
    {
        Base::memory = optical ? Disk::MemoryDevice(Base::root, bytes, DeviceKindOptical, 11)
                               : Disk::MemoryDevice(Base::root, bytes);
        Base::Attach(Base::memory.get());
    }
    bool Said(const QString& text) const { return Base::messages.contains(text); }
    int Count(const QString& part) const { return Base::messages.filter(part).size(); }
};

} // namespace OpticalFixtures
