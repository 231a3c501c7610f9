#include "AtaDeviceFixture.h"

#include <cstring>

namespace {

struct Attribute {
    quint8 id;
    quint16 flags;
    quint8 current, worst;
    QByteArray raw;   // 6 bytes, little-endian
};

// A READ DATA block with the attributes in records 0, 1, ... (slot -1: skip a record).
QByteArray SmartData(const QVector<Attribute>& attributes)
{
    QByteArray block(512, '\0');
    int slot = 0;
    for (const Attribute& a : attributes) {
        char* r = block.data() + 2 + slot++ * 12;
        r[0] = char(a.id);
        r[1] = char(a.flags);
        r[2] = char(a.flags >> 8);
        r[3] = char(a.current);
        r[4] = char(a.worst);
        memcpy(r + 5, a.raw.leftJustified(6, '\0', true).constData(), 6);
    }
    return Checksummed(block);
}

QByteArray Thresholds(const QVector<QPair<quint8, quint8>>& limits)
{
    QByteArray block(512, '\0');
    for (int i = 0; i < limits.size(); ++i) {
        block[2 + i * 12] = char(limits[i].first);
        block[3 + i * 12] = char(limits[i].second);
    }
    return Checksummed(block);
}

struct SmartTest : AtaDeviceFixture {
    QVector<quint8> ids, currents, worsts, thresholds, notPrefailure, notOnline, states;
    QVector<quint64> raws;

    bool Read(CDevice* device)
    {
        return device->GetSmartAttributes(&ids, &currents, &worsts, &thresholds, &notPrefailure, &notOnline,
                                          &states, &raws);
    }
};

} // namespace

TEST_F(SmartTest, AttributesWithTheirThresholdsFlagsAndRawValues)
{
    drive.smartData = SmartData({
        {0x05, 0x0033, 100, 100, QByteArray::fromHex("0300000000ff")},   // reallocated: low 16 bits
        {0x00, 0x0000, 0, 0, QByteArray()},                               // empty record: skipped
        {0xC2, 0x0022, 42, 50, QByteArray::fromHex("2a0014003200")},      // temperature 42
        {0x09, 0x0032, 97, 97, QByteArray::fromHex("102700000100")},      // power-on hours: low 32 bits
        {0xC7, 0x003E, 200, 200, QByteArray::fromHex("010203040506")},    // whole 48 bits
        {0xBE, 0x0000, 60, 55, QByteArray::fromHex("3c0000000000")},      // no threshold record
    });
    drive.smartThresholds = Thresholds({{0x05, 10}, {0xC2, 0}, {0x09, 0}, {0xC7, 0}, {0x05, 99}});
    CDevice* device = Open();
    ids = {1, 2, 3};
    ASSERT_TRUE(Read(device));

    EXPECT_EQ(ids, QVector<quint8>({0x05, 0xC2, 0x09, 0xC7, 0xBE}));
    EXPECT_EQ(currents, QVector<quint8>({100, 42, 97, 200, 60}));
    EXPECT_EQ(worsts, QVector<quint8>({100, 50, 97, 200, 55}));
    EXPECT_EQ(thresholds, QVector<quint8>({10, 0, 0, 0, 0}));   // the first record of an id counts
    EXPECT_EQ(notPrefailure, QVector<quint8>({0, 1, 1, 1, 1}));
    EXPECT_EQ(notOnline, QVector<quint8>({0, 0, 0, 0, 1}));
    EXPECT_EQ(raws, QVector<quint64>({0x0003, 42, 0x2710, 0x060504030201ull, 0x3C}));

    // Lists not asked for stay out of it.
    QVector<quint64> onlyRaws;
    ASSERT_TRUE(device->GetSmartAttributes(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           &onlyRaws));
    EXPECT_EQ(onlyRaws, raws);
}

TEST_F(SmartTest, StateComparesCurrentAndWorstWithTheThreshold)
{
    struct Case {
        quint8 current, worst, threshold, state;
    };
    const Case cases[] = {
        {100, 90, 95, 1},    // was below once
        {90, 90, 95, 2},     // below now
        {95, 100, 95, 2},    // at the threshold counts as below
        {100, 100, 95, 0},
        {0, 0, 0, 0},        // an unused value
        {0, 5, 0, 2},
        {0, 0, 1, 2},
        {1, 0, 0, 1},
    };
    QVector<Attribute> attributes;
    QVector<QPair<quint8, quint8>> limits;
    for (int i = 0; i < int(sizeof cases / sizeof cases[0]); ++i) {
        attributes.append({quint8(i + 1), 0, cases[i].current, cases[i].worst, QByteArray()});
        limits.append({quint8(i + 1), cases[i].threshold});
    }
    drive.smartData = SmartData(attributes);
    drive.smartThresholds = Thresholds(limits);
    ASSERT_TRUE(Read(Open()));
    ASSERT_EQ(states.size(), attributes.size());
    for (int i = 0; i < states.size(); ++i)
        EXPECT_EQ(states[i], cases[i].state) << int(cases[i].current) << "/" << int(cases[i].worst) << "/"
                                             << int(cases[i].threshold);
}

TEST_F(SmartTest, FailsWithoutBothBlocks)
{
    drive.smartData = SmartData({{0x05, 0x0033, 100, 100, QByteArray()}});
    drive.smartThresholds = Thresholds({{0x05, 10}});
    CDevice* device = Open();

    drive.smartThresholds.clear();
    ids = {7};
    EXPECT_FALSE(Read(device));
    EXPECT_TRUE(ids.isEmpty());

    drive.smartThresholds = Thresholds({{0x05, 10}});
    drive.corruptDirectSmart = true;   // a direct answer with a broken checksum is final
    EXPECT_FALSE(Read(device));

    drive.corruptDirectSmart = false;
    drive.deviceError = 50;
    EXPECT_FALSE(Read(device));

    EXPECT_FALSE(Read(OpenImage()));
}
