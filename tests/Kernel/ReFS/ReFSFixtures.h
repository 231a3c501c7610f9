#pragma once

// ReFS volumes made by the tests' own writer (tests/fixtures/make_refs_image.py,
// once per build folder) with its manifest, and the volume of such an image
// opened through the kernel.

#include "../HFS/HfsFixtures.h"

#include "FS/ReFS/CEntryReFS.h"
#include "FS/ReFS/CVolumeReFS.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace ReFSFixtures {

using HfsFixtures::Child;
using HfsFixtures::Md5;
using HfsFixtures::ReadEntry;
using HfsFixtures::ReadFile;
using HfsFixtures::Walk;

inline QString Dir() { return QCoreApplication::applicationDirPath() + QStringLiteral("/fixtures/refs"); }

// Path of a writer-made image ("v3", "v1-shortrow", ...); empty when it could not be made.
inline QString Image(const QString& mode)
{
    const QString path = Dir() + QLatin1Char('/') + mode + QStringLiteral(".img");
    const QString script = QStringLiteral(TEST_SOURCE_DIR "/fixtures/make_refs_image.py");
    // An image the writer made before it last changed is made again.
    const QFileInfo manifest(path + QStringLiteral(".json"));
    if (QFileInfo::exists(path) && manifest.exists() && manifest.lastModified() >= QFileInfo(script).lastModified())
        return path;
    QDir().mkpath(Dir());
    const QString partial = path + QStringLiteral(".%1.part").arg(QCoreApplication::applicationPid());
    if (FsFixtures::RunTool(QStringLiteral("python3"), {script, partial, mode}).isNull()) {
        QFile::remove(partial);
        QFile::remove(partial + QStringLiteral(".json"));
        return QString();
    }
    // The manifest first: an image is only taken with its manifest beside it.
    QFile::remove(path + QStringLiteral(".json"));
    QFile::rename(partial + QStringLiteral(".json"), path + QStringLiteral(".json"));
    if (!QFile::rename(partial, path))
        QFile::remove(partial);
    QFile::remove(partial + QStringLiteral(".json"));
    return QFileInfo::exists(path) ? path : QString();
}

inline QJsonObject Manifest(const QString& image)
{
    return QJsonDocument::fromJson(ReadFile(image + QStringLiteral(".json"))).object();
}

// The volume of an image opened through the kernel, with its messages.
struct Opened {
    HfsFixtures::Opened opened;
    CVolumeReFS* volume = nullptr;
    explicit Opened(const QString& path) : opened(path) { Take(opened.device); }
    explicit Opened(const QByteArray& bytes) : opened(bytes) { Take(opened.memory.get()); }
    // The bytes as one partition that the system's record names ReFS: a
    // volume whose primary boot sector is gone is still mounted from its copy.
    static std::unique_ptr<Opened> AsPartition(const QByteArray& bytes)
    {
        std::unique_ptr<Opened> o(new Opened(bytes));
        CDevice* device = o->opened.memory.get();
        if (!o->volume && device) {
            auto* partition = new CPartition(device, nullptr, false, nullptr, 0, 0, device->GetTotalSectors(),
                                             FsUnknown, false, nullptr, QString());
            device->AttachPartition(partition);
            PlatformVolumeInfo record;
            record.fileSystem = FsReFS;
            record.sectorShift = 9;
            record.length = quint64(bytes.size());
            o->volume = dynamic_cast<CVolumeReFS*>(partition->RecognizeVolume(&record, FsUnallocated));
        }
        return o;
    }
    bool Said(const char* text) const { return opened.Said(text); }
    const QStringList& Messages() const { return opened.messages; }

private:
    void Take(CDevice* d)
    {
        if (d && d->GetVolumeCount() == 1)
            volume = dynamic_cast<CVolumeReFS*>(d->GetVolume(0));
    }
};

#define REFS_REQUIRE_IMAGE(path, mode)                                                                          \
    TOOLKIT_REQUIRE_TOOL("python3", "python3");                                                                \
    const QString path = ReFSFixtures::Image(QStringLiteral(mode));                                           \
    TOOLKIT_REQUIRE(!path.isEmpty(), std::string(mode) + " ReFS image could not be made")

} // namespace ReFSFixtures
