#pragma once

// Disks whose ATA commands reach in-memory drives with recorded S.M.A.R.T.
// pages: one drive per disk, told apart by the size of the disk file the
// command came on. A disk without a drive answers as an NVMe disk does
// ("not supported"). The pages are built here, so a test can hand the same
// bytes to another reader.

#include "AtaTestBlocks.h"

#include "Platform/AtaTransportFake.h"
#include "Platform/PlatformBackend.h"

#include <QMap>
#include <QVector>

#include <cstring>
#include <map>
#include <memory>

namespace SmartDrives {

struct Attribute {
    quint8 id;
    quint16 flags;       // bit 0 pre-failure, bit 1 on-line collection
    quint8 current, worst;
    quint64 raw;         // 48 bits
    quint8 threshold;
};

// The READ DATA page of the attributes, in records 0, 1, ...
inline QByteArray DataPage(const QVector<Attribute>& attributes)
{
    QByteArray block(512, '\0');
    for (int i = 0; i < attributes.size(); ++i) {
        const Attribute& a = attributes.at(i);
        char* r = block.data() + 2 + i * 12;
        r[0] = char(a.id);
        r[1] = char(a.flags);
        r[2] = char(a.flags >> 8);
        r[3] = char(a.current);
        r[4] = char(a.worst);
        for (int b = 0; b < 6; ++b)
            r[5 + b] = char(a.raw >> (8 * b));
    }
    return Platform::FakeAtaTransport::WithChecksum(block);
}

// The READ THRESHOLDS page of the same attributes.
inline QByteArray ThresholdPage(const QVector<Attribute>& attributes)
{
    QByteArray block(512, '\0');
    for (int i = 0; i < attributes.size(); ++i) {
        block[2 + i * 12] = char(attributes.at(i).id);
        block[3 + i * 12] = char(attributes.at(i).threshold);
    }
    return Platform::FakeAtaTransport::WithChecksum(block);
}

// IDENTIFY DEVICE of a drive with S.M.A.R.T. supported and enabled.
inline QByteArray SmartIdentify(const QByteArray& model, const QByteArray& serial)
{
    IdentifyFields fields;
    fields.model = model;
    fields.serial = serial;
    QByteArray block = MakeIdentify(fields);
    PutWord(&block, 82, 0x0001);
    PutWord(&block, 85, 0x0001);
    PutWord(&block, 87, 0x4000);
    return block;
}

class Transport : public Platform::IAtaTransport {
public:
    Transport() : m_previous(Platform::SetAtaTransport(this)) {}
    ~Transport() override { Platform::SetAtaTransport(m_previous); }
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // The drive of the disk file of that size; its pages as recorded, or none
    // (empty: the drive aborts READ DATA, a disk that gives no attributes).
    Platform::FakeAtaTransport& add(quint64 diskBytes, const QByteArray& identify,
                                    const QVector<Attribute>& attributes)
    {
        auto& drive = m_drives[diskBytes];
        drive.reset(new Platform::FakeAtaTransport);
        drive->identify = identify;
        if (!attributes.isEmpty()) {
            drive->smartData = DataPage(attributes);
            drive->smartThresholds = ThresholdPage(attributes);
        }
        return *drive;
    }
    // READ DATA commands that reached the drive of that disk.
    int dataReads(quint64 diskBytes) const { return m_reads.value(diskBytes); }

    int SendScsi(Platform::IFileHandle* handle, Platform::ScsiRequest* request) override
    {
        const quint64 size = sizeOf(handle);
        Platform::FakeAtaTransport* drive = driveOf(size);
        if (!drive)
            return 50;
        const QByteArray& cdb = request->cdb;
        const bool readData = (cdb.size() == 12 && quint8(cdb[9]) == 0xB0 && quint8(cdb[3]) == 0xD0)
                              || (cdb.size() == 16 && quint8(cdb[14]) == 0xB0 && quint8(cdb[4]) == 0xD0);
        if (readData)
            ++m_reads[size];
        return drive->SendScsi(handle, request);
    }
    int DriveCommand(Platform::IFileHandle* handle, quint8 command, quint8 sectorNumber, quint8 features,
                     quint8 sectorCount, quint8* data, quint8* status, quint8* error) override
    {
        const quint64 size = sizeOf(handle);
        Platform::FakeAtaTransport* drive = driveOf(size);
        if (!drive)
            return 50;
        if (command == 0xB0 && features == 0xD0)
            ++m_reads[size];
        return drive->DriveCommand(handle, command, sectorNumber, features, sectorCount, data, status, error);
    }

private:
    static quint64 sizeOf(Platform::IFileHandle* handle)
    {
        quint64 size = 0;
        return handle && handle->GetSize(&size) == 0 ? size : 0;
    }
    Platform::FakeAtaTransport* driveOf(quint64 size) const
    {
        const auto it = m_drives.find(size);
        return it == m_drives.end() ? nullptr : it->second.get();
    }

    Platform::IAtaTransport* m_previous;
    std::map<quint64, std::unique_ptr<Platform::FakeAtaTransport>> m_drives;
    QMap<quint64, int> m_reads;
};

} // namespace SmartDrives
