#pragma once

// What the volume, file and file-type nodes ask of the system: which volume is
// the system's and which one the program starts from, the names and icons of
// file types, and the folder that holds preview copies. Each has the Linux
// form and a fake for tests.

#include <QHash>
#include <QIcon>
#include <QString>

#include <functional>

class CVolume;

namespace NodesPlatform {

// A volume's "letter" here is its mount point; empty when it is not mounted.
class ISystemVolumeInfo {
public:
    virtual ~ISystemVolumeInfo() = default;
    virtual QString mountPoint(CVolume* volume) const = 0;
    // The mount point of the running system's volume ("/").
    virtual QString systemMountPoint() const = 0;
    // The mount point that holds the program's folder.
    virtual QString startUpMountPoint() const = 0;
};

// The program that opens a file type by default.
struct FileTypeApplication {
    QString name;
    QIcon icon;
};

class IFileTypeProvider {
public:
    virtual ~IFileTypeProvider() = default;
    // Type name and icon of an extension ("pdf", no dot); a null name when the
    // system knows none.
    virtual QString typeName(const QString& extension) const = 0;
    virtual QIcon icon(const QString& extension) const = 0;
    // An empty name when no program is associated.
    virtual FileTypeApplication application(const QString& extension) const = 0;
};

class IPreviewStore {
public:
    virtual ~IPreviewStore() = default;
    // The folder for preview copies; created on demand, empty when it cannot be.
    virtual QString folder() const = 0;
};

// Mount points from /proc/self/mountinfo under a root folder.
class LinuxSystemVolumeInfo : public ISystemVolumeInfo {
public:
    explicit LinuxSystemVolumeInfo(const QString& root = QStringLiteral("/"), const QString& programFolder = QString())
        : m_root(root), m_programFolder(programFolder)
    {
    }
    QString mountPoint(CVolume* volume) const override;
    QString systemMountPoint() const override { return QStringLiteral("/"); }
    QString startUpMountPoint() const override;

private:
    QString m_root;
    QString m_programFolder;
};

// The shared MIME database's comments and the icon theme; the desktop's
// default application of a MIME type as "xdg-mime query default" names it,
// described by its desktop entry.
class LinuxFileTypeProvider : public IFileTypeProvider {
public:
    // The desktop file id ("viewer.desktop") of a MIME type's default application.
    using DefaultQuery = std::function<QString(const QString& mimeType)>;
    explicit LinuxFileTypeProvider(DefaultQuery query = DefaultQuery());

    QString typeName(const QString& extension) const override;
    QIcon icon(const QString& extension) const override;
    FileTypeApplication application(const QString& extension) const override;

    static QString queryXdgMime(const QString& mimeType);

private:
    DefaultQuery m_query;
};

// A folder in the user's cache.
class LinuxPreviewStore : public IPreviewStore {
public:
    QString folder() const override;
};

class FakeSystemVolumeInfo : public ISystemVolumeInfo {
public:
    QString mountPoint(CVolume* volume) const override { return mounts.value(volume); }
    QString systemMountPoint() const override { return QStringLiteral("/"); }
    QString startUpMountPoint() const override { return startUp; }
    QHash<CVolume*, QString> mounts;
    QString startUp;
};

class FakeFileTypeProvider : public IFileTypeProvider {
public:
    QString typeName(const QString& extension) const override { return names.value(extension); }
    QIcon icon(const QString& extension) const override { return icons.value(extension); }
    FileTypeApplication application(const QString& extension) const override { return applications.value(extension); }
    QHash<QString, QString> names;
    QHash<QString, QIcon> icons;
    QHash<QString, FileTypeApplication> applications;
};

class FakePreviewStore : public IPreviewStore {
public:
    QString folder() const override { return path; }
    QString path;
};

ISystemVolumeInfo& systemVolumeInfo();
void setSystemVolumeInfo(ISystemVolumeInfo* info);
IFileTypeProvider& fileTypeProvider();
void setFileTypeProvider(IFileTypeProvider* provider);
IPreviewStore& previewStore();
void setPreviewStore(IPreviewStore* store);

}
