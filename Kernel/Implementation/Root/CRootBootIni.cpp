// boot.ini entries name their system partition by its number on a disk. The
// scan remembers where each entry's partition starts; after the partitions
// changed, the update finds them again by that offset and renumbers the
// entries.
#include "CRoot.h"

#include "CDevice.h"
#include "CVolume.h"
#include "Platform/CPlatformFile.h"
#include "Platform/PlatformServices.h"

#include <QByteArray>
#include <QMutexLocker>

namespace {

const QString kLoader = QStringLiteral("boot loader");
const QString kSystems = QStringLiteral("operating systems");
constexpr quint32 kHiddenSystemArchive = 0x26;
constexpr int kOpMoveFile = 28;
constexpr quint64 kMaxBootIniSize = 65535;

struct MutexRelease {
    QMutex& mutex;
    ~MutexRelease() { mutex.unlock(); }
};

// Partition start offsets of a disk, ordered by partition number.
bool ReadPartitionOffsets(CRoot* root, const QString& diskPath, QVector<qint64>* offsets)
{
    offsets->clear();
    CPlatformFile disk(root, diskPath, PlatformFileDevice);
    disk.SetWritable(false);
    if (!disk.Open(false))
        return false;
    const bool read = disk.GetPartitionOffsets(offsets);
    const bool closed = disk.Close(false);
    return read && closed;
}

// The entry offsets of a boot.ini's "operating systems" section; false when
// any entry is not understood, which makes the whole file unusable.
bool RecordEntries(CRoot* root, BootIniRecord* record, const QString& defaultKey)
{
    CIniDocument& doc = record->document;
    const int count = doc.GetLineCount(kSystems);
    if (count <= 0)
        return false;
    record->entryOffsets.fill(0, count);
    record->defaultIndex = -1;
    for (int k = 0; k < count; ++k) {
        QString key, value;
        if (!doc.GetKeyValue(kSystems, k, &key, &value) || key.isEmpty() || key.startsWith(QLatin1Char(';')))
            continue;
        if (key.compare(defaultKey, Qt::CaseInsensitive) == 0)
            record->defaultIndex = k;
        quint32 disk = 0, partition = 0;
        if (!ParseArcPath(key, &disk, &partition))
            return false;
        QVector<qint64> offsets;
        if (!ReadPartitionOffsets(root, PhysicalDrivePath(QString::number(disk)), &offsets) ||
            quint32(offsets.size()) < partition)
            return false;
        record->entryOffsets[k] = offsets[int(partition - 1)];
    }
    return record->defaultIndex >= 0;
}

// Renumbers the entries after the partitions moved. False when a disk could
// not be asked: the file must then stay as it is.
bool RenumberEntries(CRoot* root, BootIniRecord* record, QString* newDefault)
{
    CIniDocument& doc = record->document;
    newDefault->clear();
    for (int i = 0; i < record->entryOffsets.size(); ++i) {
        const qint64 offset = record->entryOffsets[i];
        QString key, value;
        if (offset == 0 || !doc.GetKeyValue(kSystems, i, &key, &value))
            continue;
        QVector<qint64> offsets;
        if (!ReadPartitionOffsets(root, PhysicalDrivePath(ArcDiskText(key)), &offsets) || offsets.isEmpty()) {
            record->entryOffsets.clear();
            return false;
        }
        const int position = offsets.indexOf(offset) + 1;
        const QString newKey = position > 0 ? ReplaceArcPartition(key, position) : QString();
        if (!newKey.isEmpty()) {
            doc.SetLine(kSystems, i, newKey + QLatin1Char('=') + value);
            if (i == record->defaultIndex)
                *newDefault = newKey;
        } else {
            doc.SetLine(kSystems, i, QStringLiteral("; <<< partition not found >>> ") + key + QLatin1Char('=') + value);
        }
    }
    return true;
}

// First backup name that is free: boot.ini.BAK, then boot.ini.001.BAK ...
QString FreeBackupName(CRoot* root, const QString& path)
{
    auto taken = [root](const QString& name) { return root->FileExists(name) || root->FolderExists(name); };
    QString name = path + QStringLiteral(".BAK");
    for (int n = 1; taken(name); ++n) {
        if (n > 999)
            return QString();
        name = path + QStringLiteral(".%1.BAK").arg(n, 3, 10, QLatin1Char('0'));
    }
    return name;
}

// Copies a file of at most 64 KiB byte for byte; a failed copy leaves no target.
bool CopySmallFile(CRoot* root, const QString& source, const QString& target)
{
    CPlatformFile in(root, source, PlatformFileFile);
    in.SetWritable(false);
    if (!in.Open(true))
        return false;
    quint64 size = 0;
    QByteArray bytes;
    bool read = in.GetSize(&size) && size <= kMaxBootIniSize;
    if (read) {
        bytes.resize(int(size));
        read = size == 0 || in.Read(0, quint32(size), bytes.data());
    }
    if (!in.Close(false) || !read)
        return false;

    CPlatformFile out(root, target, PlatformFileFile);
    if (!out.Create())
        return false;
    if (!bytes.isEmpty() && !out.Write(0, quint32(bytes.size()), bytes.constData())) {
        out.Close(true);
        return false;
    }
    if (!out.Close(false)) {
        int error = 0;
        root->RemoveFile(target, &error);
        return false;
    }
    return true;
}

bool ReplaceFile(CRoot* root, const QString& source, const QString& target)
{
    const int error = Platform::GetSystemServices()->ReplaceFile(source, target);
    if (error)
        root->SendPlatformEvent(kOpMoveFile, source, 0, 0, error);
    return error == 0;
}

// Writes the edited document. The new text goes to a temporary file first and
// replaces boot.ini in one step, so the volume always has a whole boot.ini;
// the old one is kept as a byte copy under the backup name.
bool WriteBootIni(CRoot* root, const CIniDocument& doc, const QString& path)
{
    const QString temporary = path + QStringLiteral(".tmp");
    if (!doc.Save(root, temporary))
        return false;
    int error = 0;
    QString backup;
    if (root->FileExists(path)) {
        backup = FreeBackupName(root, path);
        if (backup.isEmpty() || !CopySmallFile(root, path, backup)) {
            root->RemoveFile(temporary, &error);
            return false;
        }
    }
    if (!ReplaceFile(root, temporary, path)) {
        root->RemoveFile(temporary, &error);
        if (!backup.isEmpty())
            root->RemoveFile(backup, &error);
        return false;
    }
    root->SetFileTimesAndAttributes(path, false, 0, 0, 0, kHiddenSystemArchive, &error);
    return true;
}

} // namespace

// Names of the volumes of the physical disks that are mounted. Collected under
// the device mutex alone; the file work afterwards runs without it, so that
// the platform events it sends may call back into the root.
QStringList CRoot::CollectBootVolumeNames()
{
    QStringList names;
    QMutexLocker lock(&m_deviceMutex);
    for (CDevice* device : qAsConst(m_devices)) {
        int deviceClass = -1;
        if (device->GetImageFiles(&deviceClass) != StorageKindDevice || deviceClass != PlatformClassPhysicalDrive ||
            !device->GetPlatformFile())
            continue;
        for (int i = 0; i < device->GetVolumeCount(); ++i) {
            CVolume* volume = device->GetVolume(i);
            if (volume && !volume->GetGuidName().isEmpty())
                names.append(volume->GetGuidName());
        }
    }
    return names;
}

QStringList CRoot::GetBootIniRecords()
{
    QStringList result;
    // A second scan or update meanwhile (another thread, or a listener of
    // this one's events) finds the kernel busy.
    if (!m_bootIniMutex.tryLock())
        return result;
    const MutexRelease release{m_bootIniMutex};
    m_bootIniRecords.clear();
    // The job registry is asked before the device list is: the two locks are never held together.
    if (IsProcessRunning(nullptr))
        return result;
    for (const QString& name : CollectBootVolumeNames()) {
        // A volume that is not mounted has no folder to hold a boot.ini.
        const QString path = BootIniPath(name);
        if (!FolderExists(name) || !FileExists(path))
            continue;
        BootIniRecord record;
        record.volumeName = name;
        if (!record.document.Load(this, path))
            continue;
        const QString defaultKey = record.document.Find(kLoader, QStringLiteral("default"));
        if (defaultKey.isEmpty() || record.document.Find(kSystems, defaultKey).isEmpty())
            continue;
        if (!RecordEntries(this, &record, defaultKey))
            continue;
        m_bootIniRecords.append(record);
        result.append(name);
    }
    return result;
}

QStringList CRoot::UpdateBootIni(const QStringList& volumeNames)
{
    QStringList result;
    // A second scan or update meanwhile (another thread, or a listener of
    // this one's events) finds the kernel busy.
    if (!m_bootIniMutex.tryLock())
        return result;
    const MutexRelease release{m_bootIniMutex};
    if (m_bootIniRecords.isEmpty() || IsProcessRunning(nullptr))
        return result;
    for (const QString& name : CollectBootVolumeNames()) {
        if (!volumeNames.contains(name))
            continue;
        int at = -1;
        for (int i = 0; i < m_bootIniRecords.size() && at < 0; ++i)
            if (m_bootIniRecords[i].volumeName == name)
                at = i;
        if (at < 0)
            continue;
        BootIniRecord record = m_bootIniRecords.takeAt(at);
        QString newDefault;
        if (!RenumberEntries(this, &record, &newDefault))
            continue;
        record.document.SetValue(kLoader, QStringLiteral("default"), newDefault);
        record.document.SetValue(kLoader, QStringLiteral("timeout"), QStringLiteral("30"));
        if (WriteBootIni(this, record.document, BootIniPath(name)))
            result.append(name);
    }
    m_bootIniRecords.clear();
    return result;
}
