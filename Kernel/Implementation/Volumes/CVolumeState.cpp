// The saved form of a volume inside a device state file: an 89-byte record, the
// label, then the metadata entries with their handles and children.
//
// A state file is outside input. Loading reads and checks everything into
// entries of its own first and only then replaces the live tree, so a bad
// stream leaves the volume as it was.

#include "CDevice.h"
#include "CEntry.h"
#include "CVolume.h"
#include "CVolumeStateFile.h"
#include "Core/CBlockStream.h"
#include "Core/CDeviceStateFile.h"
#include "Core/CStateStream.h"
#include "Core/cKernelRoot.h"
#include "Platform/CPlatformFile.h"

namespace {

const quint8 kLabelForm = 2;
// A label longer than this is no label of any file system.
const quint32 kMaxLabelUnits = 0x7FFF;
// ERROR_NOT_READY
const int kNotReady = 21;

// Lets the volume's own save and load code work on a CStateStream while the state file supplies a
// CBlockStream. The stream is borrowed, so an adapter must not outlive the call it was made for.
class BlockStreamAdapter : public CStateStream {
public:
    explicit BlockStreamAdapter(CBlockStream* stream) : m_stream(stream) {}
    bool Read(quint32 count, void* buffer) override { return m_stream->Read(count, buffer); }
    bool Write(quint32 count, const void* buffer) override { return m_stream->Write(count, buffer); }

private:
    CBlockStream* m_stream;
};

// The volume's device with this one volume: a found volume is in no device
// list, and a state file of one volume holds that volume only.
class StateFileDevice : public IStateFileDevice {
public:
    // All three pointers are borrowed and must outlive this object. The root may be null, in which
    // case FileExists answers false.
    StateFileDevice(CDevice* device, cKernelRoot* root, IStateFileVolume* volume)
        : m_device(device), m_root(root), m_volume(volume) {}
    QString GetModelText() override { return m_device->GetInfo().model; }
    QString GetFirmwareText() override { return m_device->GetInfo().firmwareRevision; }
    QString GetSerialText() override { return m_device->GetInfo().serialNumbers[0]; }
    quint32 GetSectorSize() override { return m_device->GetSectorSize(); }
    quint64 GetTotalSectors() override { return m_device->GetTotalSectors(); }
    int GetVolumeCount() override { return 1; }
    IStateFileVolume* GetVolume(int index) override { return index == 0 ? m_volume : nullptr; }
    bool FileExists(const QString& path) override { return m_root && m_root->FileExists(path); }
    // Nothing here keeps the new object, so it belongs to the caller.
    CPlatformFile* NewFile(const QString& path) override { return new CPlatformFile(m_root, path, PlatformFileFile); }

private:
    CDevice* m_device;
    cKernelRoot* m_root;
    IStateFileVolume* m_volume;
};

} // namespace

quint64 StateFileVolume::GetFirstSector()
{
    return m_volume->GetFirstSector();
}

FileSystemKind StateFileVolume::GetFileSystemType()
{
    return m_volume->GetFileSystemType();
}

bool StateFileVolume::SaveToStream(CBlockStream* stream)
{
    BlockStreamAdapter adapter(stream);
    return m_volume->SaveToStream(&adapter);
}

// The header size of the state file is what CVolume::LoadFromStream receives as its version and
// passes on to each entry.
bool StateFileVolume::LoadFromStream(CBlockStream* stream, int headerSize)
{
    BlockStreamAdapter adapter(stream);
    return m_volume->LoadFromStream(&adapter, headerSize);
}

// The order is record, label, entries, and LoadFromStream reads in the same order. The first
// failed write ends the save, and what was written before it stays in the stream.
bool CVolume::SaveToStream(CStateStream* stream)
{
    // The root is saved as a position in m_metadata, so the entries must be written in list order.
    // If the root is not in the list the index is -1, stored as 0xFFFFFFFF and turned back into -1
    // by the signed cast on loading.
    int rootIndex = m_metadata.indexOf(m_rootEntry);
    const quint32 labelUnits = quint32(qMin<int>(m_label.size(), 0xFFFFFF));
    // Fields are packed at fixed offsets without alignment, and the loader uses the same numbers,
    // so a field can only move in both places at once. The last field starts at 85 and takes 4
    // bytes, which gives the 89 of the record. Byte 80 is written as zero and not looked at on
    // loading.
    char record[StreamRecordSize] = {};
    StateBytes::Put(record, StreamRecordSize, 4);
    StateBytes::Put(record + 4, quint32(m_fileSystem), 4);
    StateBytes::Put(record + 8, m_serialNumber, 4);
    record[12] = char(m_sectorShift);
    StateBytes::Put(record + 13, labelUnits, 3);
    record[16] = char(kLabelForm);
    record[17] = m_changed ? 1 : 0;
    StateBytes::Put(record + 18, m_checksPassed, 8);
    StateBytes::Put(record + 26, m_checksMade, 8);
    const quint32 created = m_creationTime.isValid() ? quint32(m_creationTime.toSecsSinceEpoch()) : 0xFFFFFFFFu;
    StateBytes::Put(record + 34, created, 4);
    StateBytes::Put(record + 38, m_totalSectors, 8);
    StateBytes::Put(record + 46, m_clusterAreaStart, 8);
    record[54] = char(m_clusterShift);
    StateBytes::Put(record + 55, m_firstCluster, 8);
    StateBytes::Put(record + 63, m_lastCluster, 8);
    StateBytes::Put(record + 71, m_freeClusters, 8);
    record[79] = m_scanned ? 1 : 0;
    record[80] = 0;
    StateBytes::Put(record + 81, quint32(m_metadata.size()), 4);
    StateBytes::Put(record + 85, quint32(rootIndex), 4);
    if (!stream->Write(StreamRecordSize, record))
        return false;
    if (labelUnits) {
        QByteArray units(int(2 * labelUnits), '\0');
        // Each unit goes through StateBytes like the numbers in the record, so the label does not
        // depend on the byte order of the machine.
        for (quint32 i = 0; i < labelUnits; ++i)
            StateBytes::Put(units.data() + 2 * i, m_label.at(int(i)).unicode(), 2);
        if (!stream->Write(quint32(units.size()), units.constData()))
            return false;
    }
    for (CEntry* entry : m_metadata)
        if (!entry->SaveToStream(stream))
            return false;
    return true;
}

// Returns false in every case, so that a caller can record the reason and leave in one statement.
// The reason stays in m_streamError until the next load clears it; the event is sent only if there
// is a kernel root.
bool CVolume::FailLoad(const QString& reason)
{
    m_streamError = reason;
    if (m_root)
        m_root->SendInternalEvent(QStringLiteral("%1: %2").arg(GetDisplayName(), reason));
    return false;
}

// Up to the call of Clear, results are kept in local variables, and m_streamError is the only
// member assigned here. A new check or read belongs before that call, or a failure would leave a
// half-replaced volume.
bool CVolume::LoadFromStream(CStateStream* stream, int version)
{
    m_streamError.clear();
    char record[StreamRecordSize];
    if (!stream->Read(StreamRecordSize, record))
        return FailLoad(QStringLiteral("Volume state record is truncated"));
    if (StateBytes::Get(record, 4) != quint64(StreamRecordSize))
        return FailLoad(QStringLiteral("Volume state record has a wrong size"));
    if (StateBytes::Get(record + 4, 4) != quint64(quint32(m_fileSystem)))
        return FailLoad(QStringLiteral("Volume state belongs to another file system"));
    // Positions and sizes in the record are counted in sectors, so they mean the same place only
    // with an equal sector size.
    if (quint8(record[12]) != m_sectorShift)
        return FailLoad(QStringLiteral("Volume state has another sector size"));
    const quint32 labelUnits = quint32(StateBytes::Get(record + 13, 3));
    const quint8 clusterShift = quint8(record[54]);
    const quint32 metadataCount = quint32(StateBytes::Get(record + 81, 4));
    const qint32 rootIndex = qint32(StateBytes::Get(record + 85, 4));
    // The shift limit keeps a cluster at no more than 2^31 bytes, which fits 32 bits: with
    // 512-byte sectors (shift 9) the cluster shift may go up to 22. A root index of -1 means no
    // root and is the only value accepted when there are no entries. The label limit bounds the
    // buffer below to 65534 bytes.
    if (quint8(record[16]) != kLabelForm || labelUnits > kMaxLabelUnits || quint8(record[17]) > 1
        || quint8(record[79]) > 1 || clusterShift + m_sectorShift > 31 || rootIndex < -1
        || (rootIndex >= 0 && quint32(rootIndex) >= metadataCount))
        return FailLoad(QStringLiteral("Volume state record is damaged"));

    QString label;
    if (labelUnits) {
        QByteArray units(int(2 * labelUnits), '\0');
        if (!stream->Read(quint32(units.size()), units.data()))
            return FailLoad(QStringLiteral("Volume state label is truncated"));
        for (quint32 i = 0; i < labelUnits; ++i)
            label.append(QChar(ushort(StateBytes::Get(units.constData() + 2 * i, 2))));
    }

    // The count only bounds the loop; each entry must really be in the stream.
    QVector<CEntry*> loaded;
    for (quint32 i = 0; i < metadataCount; ++i) {
        CEntry* entry = CreateEntry(nullptr);
        if (entry && entry->LoadFromStream(stream, version)) {
            loaded.append(entry);
            continue;
        }
        // The failing entry is not in the list yet and needs its own delete, which does nothing if
        // CreateEntry returned null. The entries read before it are freed next, as no volume owns
        // them yet.
        delete entry;
        qDeleteAll(loaded);
        return FailLoad(QStringLiteral("Volume state entries are damaged or truncated"));
    }

    // Nothing after this returns false, so the old tree is given up only once the new one is
    // complete. It has to run before the assignments, which put the loaded values in place of the
    // old ones.
    Clear();
    m_label = label.trimmed();
    m_serialNumber = quint32(StateBytes::Get(record + 8, 4));
    m_changed = record[17] != 0;
    m_checksPassed = StateBytes::Get(record + 18, 8);
    m_checksMade = StateBytes::Get(record + 26, 8);
    m_creationTime = QDateTime::fromSecsSinceEpoch(qint64(StateBytes::Get(record + 34, 4)), Qt::UTC);
    m_totalSectors = StateBytes::Get(record + 38, 8);
    m_clusterAreaStart = StateBytes::Get(record + 46, 8);
    m_clusterShift = clusterShift;
    m_firstCluster = StateBytes::Get(record + 55, 8);
    m_lastCluster = StateBytes::Get(record + 63, 8);
    m_freeClusters = StateBytes::Get(record + 71, 8);
    m_scanned = record[79] != 0;
    // The loaded entries pass to the volume here, so they must not be deleted through the local
    // list any more. The root index counts in this same order: 5 is the sixth entry, and the
    // earlier check has made sure that it exists.
    m_metadata = loaded;
    m_rootEntry = rootIndex >= 0 ? loaded.at(rootIndex) : nullptr;
    return true;
}

// The same wrapper is given as the device's only volume and as the volume to save. Both wrappers
// live on the stack, just for this call. The error pointer must not be null, since it is written
// without a check when no device is found.
bool CVolume::SaveState(const QString& path, bool overwrite, const QString& comment, const QByteArray& clientData,
                        int* error)
{
    CDevice* device = OwningDevice();
    if (!device) {
        *error = kNotReady;
        return false;
    }
    StateFileVolume volume(this);
    StateFileDevice stateDevice(device, m_root, &volume);
    return CDeviceStateFile(&stateDevice).Save(path, overwrite, comment, &volume, clientData, error);
}

// Without an owning device this fails with the not-ready code before the file is touched.
// Otherwise the state file code comes back through the wrapper into LoadFromStream, which does the
// checking and replacing.
bool CVolume::LoadState(const QString& path, QByteArray* clientData, int* error)
{
    CDevice* device = OwningDevice();
    if (!device) {
        *error = kNotReady;
        return false;
    }
    StateFileVolume volume(this);
    StateFileDevice stateDevice(device, m_root, &volume);
    return CDeviceStateFile(&stateDevice).Load(path, &volume, clientData, error);
}
