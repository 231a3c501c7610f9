/*
 * Builds GPT disk images in memory, damages some of them, and checks what a device makes of each.
 * Creating the device already runs partition discovery, which yields the partitions, the gaps and
 * the messages; the Status helper then reads the header again for its status code, entries and
 * backup position. The images carry a primary table at the start and a backup at the end. A test
 * that aims at one particular header check therefore damages both copies and reseals them, or the
 * checksum or the other copy would decide the result.
 */
#include "DiscoveryTestSupport.h"
#include "HangGuard.h"
#include "Structures/GptTable.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Disk;

namespace {

constexpr quint64 kSectors = 20480;
// Type GUIDs as their sixteen bytes lie on the disk, read as two little-endian 64-bit halves.
constexpr quint64 kLdmMetadata[2] = {0x42E07E8F5808C8AAull, 0xB3CF3404E9E1D285ull};
constexpr quint64 kLdmData[2] = {0x4F621431AF9B60A0ull, 0xAD694A71113368BCull};
constexpr quint64 kMsReserved[2] = {0x4DB80B5CE3C9E316ull, 0xAE1502F02DF97D81ull};

// Owns the root that the test's devices hang from and gathers the messages it sends. Devices are
// held by locals of the test body, so they are gone before TearDown asks the root to delete
// itself, which it does only when idle.
struct GptFixture : ::testing::Test {
    CRoot* root = new CRoot;
    Messages messages{root};
    void TearDown() override { ASSERT_TRUE(root->DeleteIfIdle()); }

    // Reads the header afresh and returns its status. Outputs the test does not ask for go to
    // locals, so the device gets a valid pointer for each; the separate I/O error is dropped.
    GptHeaderStatus Status(CDevice* device, GptHeader* header = nullptr, QVector<GptEntry>* entries = nullptr,
                           bool* copy = nullptr, quint64* copyLba = nullptr)
    {
        GptHeader h;
        QVector<GptEntry> e;
        bool c = false;
        quint64 l = 0;
        int error = 0;
        const GptHeaderStatus status = device->ReadGptHeader(header ? header : &h, copy ? copy : &c,
                                                             entries ? entries : &e, copyLba ? copyLba : &l, &error);
        return status;
    }
    QString Name(CDevice* device) { return device->GetDisplayName(); }
};

// First and last sector are both inclusive, so 4096 to 8191 is 4096 sectors. The slots are
// deliberately out of disk order, and 8192 to 12287 is left free.
const QVector<GptPart> kThree = {{{kBasicData[0], kBasicData[1]}, 4096, 8191},
                                 {{kBasicData[0], kBasicData[1]}, 2048, 4095},
                                 {{kBasicData[0], kBasicData[1]}, 12288, 16383}};

} // namespace

TEST_F(GptFixture, HealthyTableGivesSortedPartitionsGapsAndNoMessage)
{
    auto device = MemoryDevice(root, MakeGptDisk(kSectors, kThree));
    GptHeader header;
    QVector<GptEntry> entries;
    bool copy = false;
    quint64 copyLba = 0;
    EXPECT_EQ(Status(device.get(), &header, &entries, &copy, &copyLba), 0);
    // The header's checksum is computed with its own field taken as zero, and the header handed
    // back still has that zero.
    EXPECT_EQ(header.headerCrc, 0u);
    EXPECT_TRUE(copy);
    // 128 entries of 128 bytes fill 32 sectors. They end just before the backup header in the last
    // sector, so the backup array starts at 20480 - 33 = 20447.
    EXPECT_EQ(copyLba, kSectors - 33);
    ASSERT_EQ(entries.size(), 128);
    // The entries keep their slots; the partitions come in disk order.
    EXPECT_EQ(entries[0].firstLba, 4096u);
    EXPECT_EQ(entries[1].firstLba, 2048u);

    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join('\n').toStdString();
    EXPECT_EQ(device->GetPartitionStyle(), PartitioningGpt);
    // The last usable sector is 20446, which makes the final gap 4063 sectors. The 2014 free
    // sectors from 34 to 2047 are not listed as a gap.
    const QVector<Part> expected = {{2048, 2048, FsUnknown, 0}, {4096, 4096, FsUnknown, 0},
                                    {8192, 4096, FsUnallocated, 0}, {12288, 4096, FsUnknown, 0},
                                    {16384, kSectors - 34 - 16384 + 1, FsUnallocated, 0}};
    EXPECT_EQ(Flatten(device.get()), expected);
    // The gap before the first partition starts at the first usable sector: 34 + 2048 > 2048.
    PartitionEntryInfo info;
    // The first partition on the disk comes from the second slot, so its table entry has to be
    // found by that slot and not by its place in the list. Byte 32 of an entry holds its first
    // sector.
    static_cast<CPartition*>(device->GetChild(0))->GetTableEntry(&info);
    EXPECT_EQ(ByteReader(info.bytes, sizeof(info.bytes)).LE64(32), 2048u);
}

TEST_F(GptFixture, DamagedPrimaryHeaderFallsBackToTheBackup)
{
    QByteArray disk = MakeGptDisk(kSectors, kThree);
    // The header lies in sector 1 and keeps its first usable sector at byte 40. Flipping the
    // lowest bit turns 34 into 35, a plausible value that only the checksum gives away.
    disk[512 + 40] = char(disk[512 + 40] ^ 1);   // first usable, without a new CRC
    auto device = MemoryDevice(root, disk);
    GptHeader header;
    // The status tells what is wrong with the primary copy, while the header returned is the
    // backup's, as its own sector number shows.
    EXPECT_EQ(Status(device.get(), &header), GptBadHeaderCrc);
    EXPECT_EQ(header.myLba, kSectors - 1);
    const QString name = Name(device.get());
    // Which copy was read, and why, as fdisk says it.
    EXPECT_EQ(messages.texts, QStringList({QStringLiteral("The primary GPT of device %1 is damaged (its header is "
                                                          "invalid (error 8)); the partitions are read from the backup "
                                                          "GPT at sector %2. Initialize the disk as GPT, keeping its "
                                                          "partitions, to repair it")
                                               .arg(name)
                                               .arg(kSectors - 1),
                                           QStringLiteral("Copy of GPT header on a device %1 not found").arg(name),
                                           QStringLiteral("Copy of GPT entries on a device %1 not found").arg(name)}));
    EXPECT_EQ(Flatten(device.get()).size(), 5);
}

// Each case expects the code of one check. Where the damage is in the header, both copies get it
// with a fresh checksum, so the reader neither stops at the checksum nor falls back to a sound
// backup.
TEST_F(GptFixture, HeaderCodesOfBrokenTables)
{
    struct Case {
        const char* what;
        std::function<void(QByteArray&)> damage;
        GptHeaderStatus status;
    };
    // Byte offsets of the primary header in sector 1 and the backup header in the last sector.
    const int h = 512;
    const int b = int(kSectors - 1) * 512;
    const QVector<Case> cases = {
        {"no signature", [](QByteArray& d) { d[510] = 0; }, GptNoBootSignature},
        {"two protective entries", [](QByteArray& d) { PutMbrEntry(d, 0, 1, 0xEE, 5, 10); }, GptSecondProtectiveEntry},
        {"protective entry starting at 0 before one at 1",
         [](QByteArray& d) {
             // An entry of type 0xEE that starts at sector 0 does not count as a second protective
             // entry: the one at sector 1 is accepted and the table reads without error.
             PutMbrEntry(d, 0, 0, 0xEE, 0, 0);
             PutMbrEntry(d, 0, 1, 0xEE, 1, quint32(kSectors - 1));
         },
         0},
        {"protective entry at the last sector", [](QByteArray& d) { PutLE(d, 446 + 8, kSectors - 1, 4); },
         GptNoProtectiveEntry},
        {"5 entries are not whole sectors",
         [&](QByteArray& d) {
             // Byte 80 holds the number of entries: 5 * 128 = 640 bytes, which is more than one
             // 512-byte sector and less than two.
             PutLE(d, h + 80, 5, 4);
             ResealHeader(d, h);
             PutLE(d, b + 80, 5, 4);
             ResealHeader(d, b);
         },
         GptBadEntryCount},
        {"entry array over the first usable sector",
         [&](QByteArray& d) {
             // Byte 40 is the first usable sector. The primary array takes sectors 2 to 33, so 20
             // lies inside it.
             PutLE(d, h + 40, 20, 8);
             ResealHeader(d, h);
             PutLE(d, b + 40, 20, 8);
             ResealHeader(d, b);
         },
         GptStructuresOverlap},
        {"reversed usable area",
         [&](QByteArray& d) {
             // Byte 48 is the last usable sector; 30 is below the first usable one, 34.
             PutLE(d, h + 48, 30, 8);
             ResealHeader(d, h);
             PutLE(d, b + 48, 30, 8);
             ResealHeader(d, b);
         },
         GptUsableAreaReversed},
        // 2^28 entries: a 32 GiB array the disk cannot hold is refused before any allocation.
        {"entry count far beyond the disk",
         [&](QByteArray& d) {
             PutLE(d, h + 80, 0x10000000, 4);
             ResealHeader(d, h);
             PutLE(d, b + 80, 0x10000000, 4);
             ResealHeader(d, b);
         },
         GptBadEntryCount},
        {"array past the end of the disk",
         [&](QByteArray& d) {
             // Byte 72 is where the array starts. From sector 20472 there are 8 sectors left on
             // the disk, and 128 entries need 32.
             PutLE(d, h + 72, kSectors - 8, 8);
             ResealHeader(d, h);
             PutLE(d, b + 72, kSectors - 8, 8);
             ResealHeader(d, b);
         },
         GptBadEntryCount},
        {"wrong my LBA in both", [&](QByteArray& d) {
             // Byte 24 is the sector the header claims to lie in; 7 is wrong for the primary in
             // sector 1 and for the backup in the last sector.
             PutLE(d, h + 24, 7, 8);
             ResealHeader(d, h);
             PutLE(d, b + 24, 7, 8);
             ResealHeader(d, b);
         },
         GptWrongMyLba},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray disk = MakeGptDisk(kSectors, kThree);
        c.damage(disk);
        auto device = MemoryDevice(root, disk);
        EXPECT_EQ(Status(device.get()), c.status);
    }
}

// An array of 131072 entries (16 MiB), each a partition of one sector: the
// disk holds them all, but discovery meets every partition again for each of
// the others, for many minutes. A count so far past the 128 entries writers
// make is refused at the header.
TEST_F(GptFixture, EntryArrayFarBeyondWhatWritersMakeIsRefused)
{
    const quint32 count = 131072;
    // Four 128-byte entries fit in a 512-byte sector, so each copy of the array takes 32768
    // sectors.
    const quint64 arraySectors = count / 4;
    const quint64 first = 2 + arraySectors;
    QVector<GptPart> parts;
    for (quint32 i = 0; i < count; ++i)
        parts.append({{kBasicData[0], kBasicData[1]}, first + i, first + i});
    // The boot sector, the header and the array fill sectors 0 to 32769. Then come 131072
    // one-sector partitions, the backup array and the backup header: 196611 sectors in all, so the
    // table is consistent and only its entry count can be refused.
    const quint64 sectors = first + count + arraySectors + 1;
    const QByteArray disk = MakeGptDisk(sectors, parts, 512, count);
    std::unique_ptr<CDevice> device;
    // The guard goes around the device's creation because that is where discovery runs.
    HangGuard::Run("reading a GPT of 131072 partitions", [&] { device = MemoryDevice(root, disk); });
    EXPECT_EQ(Status(device.get()), GptBadEntryCount);
    EXPECT_TRUE(messages.Has(QStringLiteral("Error (12) in GPT header on a device %1").arg(Name(device.get()))))
        << messages.texts.join('\n').toStdString();
    // With the table refused, all that remains is one free area from sector 1 to the end of the
    // disk.
    EXPECT_EQ(Flatten(device.get()), (QVector<Part>{{1, sectors - 1, FsUnallocated, 0}}));
}

TEST_F(GptFixture, FourKibSectorsCountEntriesInWholeSectors)
{
    // Sector numbers count 4096-byte sectors here, given to the device as shift 12. The 128
    // entries take 16384 bytes, exactly 4 such sectors.
    const QVector<GptPart> parts = {{{kBasicData[0], kBasicData[1]}, 256, 511},
                                    {{kBasicData[0], kBasicData[1]}, 512, 1023}};
    const QByteArray good = MakeGptDisk(4096, parts, 4096, 128);
    auto device = MemoryDevice(root, good, DeviceKindFixed, 12);
    EXPECT_EQ(Status(device.get()), 0);
    EXPECT_EQ(Flatten(device.get()).first(), (Part{256, 256, FsUnknown, 0}));
    // 4 entries are 512 bytes: not a whole 4096-byte sector.
    const QByteArray small = MakeGptDisk(4096, parts, 4096, 4);
    EXPECT_EQ(Status(MemoryDevice(root, small, DeviceKindFixed, 12).get()), GptBadEntryCount);
}

// Faulty entries set a flag in the status but do not cost the disk its table: a reversed entry is
// left out, while an overlapping one is reported and kept.
TEST_F(GptFixture, ReversedAndOverlappingEntriesAreReported)
{
    QVector<GptPart> parts = kThree;
    parts.append({{kBasicData[0], kBasicData[1]}, 18000, 17000});   // first after last
    parts.append({{kBasicData[0], kBasicData[1]}, 5000, 6000});     // inside the second
    auto device = MemoryDevice(root, MakeGptDisk(kSectors, parts));
    EXPECT_EQ(Status(device.get()), kGptEntriesFlag);
    const QString name = Name(device.get());
    EXPECT_TRUE(messages.Has(QStringLiteral("GPT on a device %1 has overlapped partitions").arg(name)));
    EXPECT_TRUE(messages.Has(
        QStringLiteral("GPT entry from sector 18000 to sector 17000 on a device %1 is reversed and skipped").arg(name)));
    QVector<quint64> firsts;
    for (const Part& p : Flatten(device.get())) {
        // The length of a reversed entry, 17000 - 18000 + 1, wraps to a huge number in unsigned
        // arithmetic. No part may carry such a count.
        EXPECT_LT(p.count, kSectors) << p.first;
        if (p.kind != FsUnallocated)
            firsts.append(p.first);
    }
    EXPECT_EQ(firsts, QVector<quint64>({2048, 4096, 5000, 12288}));
}

TEST_F(GptFixture, LdmAndReservedTypesAndTheirConsistency)
{
    // An LDM data partition without a metadata partition is inconsistent, so the device is not
    // treated as LDM and both partitions keep the kinds their types give them.
    const QVector<GptPart> parts = {{{kMsReserved[0], kMsReserved[1]}, 2048, 4095},
                                    {{kLdmData[0], kLdmData[1]}, 4096, 8191}};
    auto device = MemoryDevice(root, MakeGptDisk(kSectors, parts));
    EXPECT_FALSE(device->HasLdm());
    EXPECT_TRUE(messages.Has(QStringLiteral("Invalid partition definition in GPT on device %1").arg(Name(device.get()))));
    EXPECT_EQ(Flatten(device.get())[0].kind, FsMsReserved);
    EXPECT_EQ(Flatten(device.get())[1].kind, FsDataArea);

    // Cleared so that the messages checked next can only come from the second disk.
    messages.texts.clear();
    // The first metadata partition is followed directly by the second. The 2048 free sectors from
    // 6144 to 8191 give no part of their own, so the four parts are these three and the gap at the
    // end.
    const QVector<GptPart> twice = {{{kLdmMetadata[0], kLdmMetadata[1]}, 2048, 4095},
                                    {{kLdmMetadata[0], kLdmMetadata[1]}, 4096, 6143},
                                    {{kLdmData[0], kLdmData[1]}, 8192, 16383}};
    auto ldm = MemoryDevice(root, MakeGptDisk(kSectors, twice));
    EXPECT_TRUE(messages.Has(QStringLiteral("Duplicate MetaData definition in GPT on device %1").arg(Name(ldm.get()))));
    // No LDM database can be read there: the GPT partitions stay, with the gap after them.
    EXPECT_EQ(Flatten(ldm.get()).size(), 4);
    EXPECT_EQ(Flatten(ldm.get())[1].kind, FsMetadataArea);
    EXPECT_EQ(Flatten(ldm.get()).back().kind, FsUnallocated);
}

TEST_F(GptFixture, TableCopiedOntoALargerDiskKeepsItsBackupAtTheOldEnd)
{
    QByteArray disk = MakeGptDisk(kSectors, kThree);
    // Adds 4096 empty sectors, so the disk now ends at sector 24575 while the backup header stays
    // in 20479. The backup is still found and the status is clean; its position is worth a
    // message, not an error.
    disk.append(QByteArray(4096 * 512, '\0'));
    auto device = MemoryDevice(root, disk);
    bool copy = false;
    EXPECT_EQ(Status(device.get(), nullptr, nullptr, &copy), 0);
    EXPECT_TRUE(copy);
    EXPECT_TRUE(messages.Has(QStringLiteral("Copy of GPT header on a device %1 not in last sector").arg(Name(device.get()))));
    EXPECT_EQ(Flatten(device.get())[0].first, 2048u);
}
