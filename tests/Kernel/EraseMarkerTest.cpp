#include "Devices/EraseMarker.h"

#include "EraseMarkerImage.h"
#include "KernelTestDoubles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

bool ReadFromDisk(const QByteArray& sector0, InterruptedEraseInfo* info, bool failRead = false)
{
    MemStorage disk(16, quint32(sector0.size()));
    disk.data.replace(0, sector0.size(), sector0);
    if (failRead)
        disk.badSectors.insert(0);
    return GetInterruptedErase(&disk, info);
}

TEST(EraseMarker, ValidMarkerFillsTheRecord)
{
    MarkerFields fields;
    fields.previous = 1600000000;
    for (int sectorSize : {512, 4096}) {
        InterruptedEraseInfo info;
        ASSERT_TRUE(ReadFromDisk(BuildMarker(fields, sectorSize), &info)) << sectorSize;
        EXPECT_EQ(info.fingerprint, QString("ABC"));
        EXPECT_EQ(info.previousTime, QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC));
        EXPECT_EQ(info.startedTime, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
        EXPECT_EQ(info.stoppedTime, QDateTime::fromSecsSinceEpoch(1700003600, Qt::UTC));
        EXPECT_EQ(info.value14, 0x1122334455667788ull);
        EXPECT_EQ(info.eraseMethod, 16);
        EXPECT_EQ(info.verificationPercentage, 10);
        EXPECT_EQ(info.initializeDisk, 1);
        EXPECT_TRUE(info.flag0);
        EXPECT_FALSE(info.flag1);
        EXPECT_TRUE(info.flag2);
        EXPECT_FALSE(info.flag3);
        EXPECT_EQ(info.currentPass, 3);
        EXPECT_EQ(info.erasedInCurrentPass, 123456789u);
        EXPECT_EQ(info.value34, 0x5A);
    }

    // No previous run; the message is Windows-1252 text, not UTF-8.
    MarkerFields plain;
    plain.message = QByteArray("Disk \xC4\x80\r\nSanitation\r\nSanitation");
    plain.flags = 0;
    InterruptedEraseInfo info;
    ASSERT_TRUE(ReadFromDisk(BuildMarker(plain), &info));
    EXPECT_TRUE(info.previousTime.isNull());
    EXPECT_EQ(info.fingerprint, QString::fromUtf8("Disk Ä€"));
    EXPECT_EQ(info.initializeDisk, 0);
}

TEST(EraseMarker, AnythingElseIsNoMarker)
{
    using Change = std::function<void(MarkerFields&)>;
    struct Case {
        const char* what;
        Change change;
    };
    const Case cases[] = {
        {"crc off by one bit", [](MarkerFields& f) { f.breakCrc = true; }},
        {"started equals stopped", [](MarkerFields& f) { f.stopped = f.started; }},
        {"started after stopped", [](MarkerFields& f) { f.started = f.stopped + 1; }},
        {"word in lower case", [](MarkerFields& f) { f.message = "ABC\r\nsanitation"; }},
        {"word without the line break", [](MarkerFields& f) { f.message = "ABC Sanitation"; }},
        {"record size 38", [](MarkerFields& f) { f.recordSize = 38; }},
        {"record past the sector", [](MarkerFields& f) { f.message = QByteArray(430, 'x') + "\r\nSanitation"; }},
    };
    for (const Case& c : cases) {
        MarkerFields fields;
        c.change(fields);
        InterruptedEraseInfo info;
        info.eraseMethod = 99;
        info.fingerprint = "stale";
        EXPECT_FALSE(ReadFromDisk(BuildMarker(fields), &info)) << c.what;
        EXPECT_EQ(info.eraseMethod, 0) << c.what;
        EXPECT_TRUE(info.fingerprint.isEmpty()) << c.what;
        EXPECT_EQ(info.currentPass, 255) << c.what;
        EXPECT_EQ(info.erasedInCurrentPass, ~quint64(0)) << c.what;
    }

    // A record that ends exactly at the sector's end is still inside it.
    MarkerFields tight;
    tight.message = QByteArray(512 - 44 - 39 - 12, 'x') + "\r\nSanitation";
    InterruptedEraseInfo info;
    EXPECT_TRUE(ReadFromDisk(BuildMarker(tight), &info));

    // An ordinary MBR, an unreadable sector 0 and a sector too small.
    QByteArray mbr(512, '\0');
    mbr[0] = char(0xEB);
    mbr[510] = char(0x55);
    mbr[511] = char(0xAA);
    EXPECT_FALSE(ReadFromDisk(mbr, &info));
    EXPECT_FALSE(ReadFromDisk(BuildMarker(MarkerFields()), &info, true));
    const QByteArray marker = BuildMarker(MarkerFields());
    EXPECT_FALSE(DecodeInterruptedErase(marker.constData(), 80, &info));
    EXPECT_TRUE(DecodeInterruptedErase(marker.constData(), 512, &info));
}

}
