// The NTFS structure decoders on records built here: update sequences, the
// strict and repairing FILE record checks, attribute lookup, mapping pairs,
// $FILE_NAME, INDX records, boot sectors, the cluster rules and the grade; and
// a table of damaged records that must give errors, never a crash.

#include "FileSystemFixtures.h"

#include "Structures/ByteReader.h"
#include "Structures/NtfsAttribute.h"
#include "Structures/NtfsBootSector.h"
#include "Structures/NtfsFileName.h"
#include "Structures/NtfsFileRecord.h"
#include "Structures/NtfsFoundRecord.h"
#include "Structures/NtfsIndexRecord.h"
#include "Structures/NtfsRunList.h"
#include "Structures/NtfsVolumeRules.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using FsBytes::PutLE;

namespace {

// Tests feed hand-laid bytes to the decoders and compare the exact flags, offsets and values that
// come back. Most start from BuildRecord, which returns a record with its update sequence applied.
// A test that edits the attributes first undoes the fixups, and protects the record again if the
// checking functions are to read it. Several decoders take a writable buffer and change it, so
// tests that need the same bytes twice hand out copies. The size covers two 512-byte sectors,
// hence the three-entry update arrays used throughout.
const int kRecord = 1024;
// Where BuildRecord puts things.
const int kSi = 56, kName = 152, kData = 264, kEnd = 336;

// Writes UTF-16LE without a terminator, since NTFS names carry their length elsewhere. The cast to
// quint8 keeps a char above 0x7F from being sign-extended into the high byte.
void PutName(QByteArray& b, int at, const char* ascii)
{
    for (int i = 0; ascii[i]; ++i)
        PutLE(b, at + 2 * i, quint8(ascii[i]), 2);
}

// A resident $FILE_NAME attribute at `at`, `length` bytes long.
void PutFileName(QByteArray& b, int at, int length, const char* name, int nameSpace)
{
    const int units = int(strlen(name));
    // The attribute takes a 24-byte header, 66 fixed bytes of value and two bytes per character.
    // For "file.txt" that is 24 + 66 + 16 = 106, and the callers pass 112, the next multiple of 8.
    // The length is not computed here, so a longer name needs a larger `length`, or it runs into
    // the next attribute.
    PutLE(b, at, 0x30, 4);
    PutLE(b, at + 4, length, 4);
    PutLE(b, at + 0x10, 66 + 2 * units, 4);
    PutLE(b, at + 0x14, 24, 2);
    const int v = at + 24;
    // A file reference: the low 48 bits are record 5, the high 16 bits are sequence number 5.
    PutLE(b, v, 0x0005000000000005ull, 8);
    PutLE(b, v + 0x30, 30000, 8);
    PutLE(b, v + 0x40, units, 1);
    PutLE(b, v + 0x41, nameSpace, 1);
    PutName(b, v + 0x42, name);
}

// A sound, protected 1024-byte FILE record of a file "file.txt": resident
// $STANDARD_INFORMATION and $FILE_NAME, a non-resident $DATA of 8 clusters at 100.
QByteArray BuildRecord()
{
    QByteArray b(kRecord, '\0');
    FsBytes::PutText(b, 0, "FILE", 4);
    // The array at 48 holds three words, the number and one saved word per sector, so it ends at
    // 54. The first attribute starts at the next multiple of 8, which is kSi, 56.
    PutLE(b, 0x04, 48, 2);
    PutLE(b, 0x06, 3, 2);
    PutLE(b, 0x10, 1, 2);
    PutLE(b, 0x12, 1, 2);
    PutLE(b, 0x14, kSi, 2);
    PutLE(b, 0x16, 1, 2);
    // Bytes in use count the 4-byte end marker and 4 bytes after it: 336 + 8 = 344, a multiple of
    // 8.
    PutLE(b, 0x18, kEnd + 8, 4);
    PutLE(b, 0x1C, kRecord, 4);
    PutLE(b, 0x28, 3, 2);
    // The record's own number. FoundRecordSummary expects to read this 40 back.
    PutLE(b, 0x2C, 40, 4);
    PutLE(b, 48, 0x0007, 2); // update sequence number before protection

    PutLE(b, kSi, 0x10, 4);
    PutLE(b, kSi + 4, 96, 4);
    PutLE(b, kSi + 0x10, 72, 4);
    PutLE(b, kSi + 0x14, 24, 2);
    // One day after 1970-01-01, in 100 ns ticks since 1601.
    PutLE(b, kSi + 24, 116444736000000000ull + 10000000ull * 86400, 8);

    PutFileName(b, kName, 112, "file.txt", 1);

    // The sizes must agree with each other: highest VCN 7 means 8 clusters, and 8 * 4096 allocated
    // bytes hold the 30000 bytes of data. The pairs start at 64 and take three bytes; the zero
    // fill behind them ends the list.
    PutLE(b, kData, 0x80, 4);
    PutLE(b, kData + 4, 72, 4);
    PutLE(b, kData + 8, 1, 1);
    PutLE(b, kData + 0x18, 7, 8);   // highest VCN
    PutLE(b, kData + 0x20, 64, 2);  // mapping pairs
    PutLE(b, kData + 0x28, 8 * 4096, 8);
    PutLE(b, kData + 0x30, 30000, 8);
    PutLE(b, kData + 0x38, 30000, 8);
    PutLE(b, kData + 64, 0x640811, 3); // 0x11 0x08 0x64: 8 clusters at 100

    PutLE(b, kEnd, 0xFFFFFFFFu, 4);
    // Something at the end of each sector, for the fixups to move.
    PutLE(b, 510, 0xBEEF, 2);
    PutLE(b, 1022, 0xCAFE, 2);
    // Protection comes last, because it saves the sector tails written above and replaces them
    // with the new number, 7 + 1 = 8. EXPECT is used since gtest's ASSERT macros cannot stand in a
    // function that returns a value.
    EXPECT_TRUE(NTFS_ProtectRecord(b.data(), kRecord, 48, 3));
    return b;
}

// Takes the record by value because the check writes to the buffer, restoring the sector tails.
// The caller's copy stays protected and can be checked again.
quint16 Strict(QByteArray record, quint16* bitmap = nullptr)
{
    quint16 flags = 0;
    const quint16 types = NTFS_CheckMftRecord(record.data(), size_t(record.size()), &flags);
    if (bitmap)
        *bitmap = types;
    return flags;
}

} // namespace

TEST(NtfsStructures, UpdateSequenceProtectsAndRestores)
{
    QByteArray record = BuildRecord();
    // Made once and read again after the fixups below, so it has to look at the live bytes of
    // `record` and not at a snapshot.
    const ByteReader r(record);
    EXPECT_EQ(r.LE16(48), 8u);
    EXPECT_EQ(r.LE16(510), 8u);
    EXPECT_EQ(r.LE16(1022), 8u);
    EXPECT_TRUE(NTFS_VerifyRecordFixups(record.constData(), kRecord, kNtfsFileSignature));
    // The same bytes fail when an INDX signature is asked for, so the signature is part of the
    // verification and not just the sector tails.
    EXPECT_FALSE(NTFS_VerifyRecordFixups(record.constData(), kRecord, kNtfsIndexSignature));
    NTFS_ApplyFixups(record.data(), kRecord, 48, 3);
    EXPECT_EQ(r.LE16(510), 0xBEEFu);
    EXPECT_EQ(r.LE16(1022), 0xCAFEu);

    // The number wraps past 0.
    for (auto [before, after] : {std::pair<int, int>{0xFFFF, 1}, {0xFFFE, 0xFFFF}}) {
        QByteArray b = BuildRecord();
        // The fixups are undone before protecting again. Otherwise the number 8, now in both
        // sector tails, would be saved as if it were data.
        NTFS_ApplyFixups(b.data(), kRecord, 48, 3);
        PutLE(b, 48, quint64(before), 2);
        ASSERT_TRUE(NTFS_ProtectRecord(b.data(), kRecord, 48, 3));
        EXPECT_EQ(ByteReader(b).LE16(48), quint32(after));
    }
    // 1024 bytes need 1 + 2 = 3 entries, so a count of 4 is refused.
    EXPECT_FALSE(NTFS_ProtectRecord(record.data(), kRecord, 48, 4)) << "count must match the size";
}

TEST(NtfsStructures, StrictCheckOfASoundRecord)
{
    quint16 bitmap = 0;
    EXPECT_EQ(Strict(BuildRecord(), &bitmap), 0u);
    // Each type has the bit type / 0x10 - 1: 0x10 gives bit 0, 0x30 gives bit 2 and 0x80 gives bit
    // 7.
    EXPECT_EQ(bitmap, 0x0001 | 0x0004 | 0x0080);
}

TEST(NtfsStructures, CheckFlagsOfDamagedRecords)
{
    struct Case {
        const char* what;
        // Applied to a record that is already protected. Apart from the torn sector, the patches
        // stay below offset 510, so the sector tails still match and 0x1000 is not raised as a
        // side effect.
        std::function<void(QByteArray&)> damage;
        quint16 strict;       // exact flags of the strict check
        // A mask of required bits, not an exact value: the repairing check may report more. The 0
        // for the missing end marker demands nothing.
        quint16 lenientHas;   // bits the repairing check must report
    };
    // One kind of damage may raise several bits. A wrong allocated size gives 0x0400 and also
    // 0x0008, together 0x0408. A broken attribute gives 0x0002, and 0x4000 joins it when the first
    // one fails and nothing usable is left.
    const QVector<Case> cases = {
        {"torn second sector", [](QByteArray& b) { PutLE(b, 1022, 0x1234, 2); }, 0x1000, 0x1000},
        {"BAAD", [](QByteArray& b) { FsBytes::PutText(b, 0, "BAAD", 4); }, 0x0100, 0x0100},
        {"other signature", [](QByteArray& b) { FsBytes::PutText(b, 0, "XXXX", 4); }, 0x0200, 0x0200},
        {"allocated size", [](QByteArray& b) { PutLE(b, 0x1C, 2048, 4); }, 0x0408, 0x0408},
        {"bytes in use odd", [](QByteArray& b) { PutLE(b, 0x18, 333, 4); }, 0x0008, 0x0008},
        {"bytes in use past the record", [](QByteArray& b) { PutLE(b, 0x18, 5000, 4); }, 0x0008, 0x0008},
        {"update count", [](QByteArray& b) { PutLE(b, 0x06, 300, 2); }, 0x0800, 0x0800},
        {"update offset past the sector", [](QByteArray& b) { PutLE(b, 0x04, 0xFFF0, 2); }, 0x0800, 0x0800},
        {"first attribute inside the array", [](QByteArray& b) { PutLE(b, 0x14, 40, 2); }, 0x2000, 0x2000},
        {"first attribute past the sector", [](QByteArray& b) { PutLE(b, 0x14, 0xFFF8, 2); }, 0x2000, 0x2000},
        {"no end marker", [](QByteArray& b) { PutLE(b, kEnd, 0x100, 4); PutLE(b, kEnd + 4, 8, 4); }, 0x0002,
         0x0000},
        {"attribute length 0", [](QByteArray& b) { PutLE(b, kName + 4, 0, 4); }, 0x0002, 0x0002},
        {"attribute past bytes in use", [](QByteArray& b) { PutLE(b, kData + 4, 0x7FFFFFF8, 4); }, 0x0002,
         0x0002},
        {"types out of order", [](QByteArray& b) { PutLE(b, kName, 0x08, 4); }, 0x0002, 0x0002},
        // The first attribute fails: none is left.
        {"value past the attribute", [](QByteArray& b) { PutLE(b, kSi + 0x10, 0xFFFF, 4); }, 0x4002, 0x0002},
        {"name past the attribute", [](QByteArray& b) { PutLE(b, kData + 9, 200, 1); PutLE(b, kData + 10, 64, 2); },
         0x0002, 0x0002},
        {"data size above allocated", [](QByteArray& b) { PutLE(b, kData + 0x30, 1ull << 40, 8); }, 0x0002,
         0x0002},
        {"mapping pairs offset past the attribute", [](QByteArray& b) { PutLE(b, kData + 0x20, 0x400, 2); },
         0x0002, 0x0002},
        {"not in use", [](QByteArray& b) { PutLE(b, 0x16, 0, 2); }, 0x8000, 0x8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray record = BuildRecord();
        c.damage(record);
        EXPECT_EQ(Strict(record), c.strict);
        quint16 flags = 0, bitmap = 0;
        // Repairs are made on a copy, so the validation below still sees the damaged record and
        // must refuse it.
        QByteArray repaired = record;
        NTFS_RepairMftRecord(repaired.data(), kRecord, &flags);
        EXPECT_EQ(flags & c.lenientHas, c.lenientHas);
        EXPECT_FALSE(NTFS_ValidateMftRecord(record.data(), kRecord, true, &bitmap, &flags));
    }

    // The repairs are real: the allocated size is put right, and a torn
    // record still has its stored bytes back.
    QByteArray record = BuildRecord();
    PutLE(record, 0x1C, 2048, 4);
    quint16 flags = 0;
    NTFS_RepairMftRecord(record.data(), kRecord, &flags);
    EXPECT_EQ(ByteReader(record).LE32(0x1C), quint32(kRecord));
    record = BuildRecord();
    // Overwrites the number 8 in the second tail, so the sector no longer matches. The saved word
    // 0xCAFE is still in the array, and the check must put it back even while it reports the tear.
    PutLE(record, 1022, 0x1234, 2);
    quint16 flagsTorn = 0;
    NTFS_CheckMftRecord(record.data(), kRecord, &flagsTorn);
    EXPECT_EQ(ByteReader(record).LE16(1022), 0xCAFEu);
}

TEST(NtfsStructures, UnknownHighTypeIsAcceptedWithoutABit)
{
    QByteArray record = BuildRecord();
    // The record is opened, edited and then protected again, because the strict check expects
    // matching sector tails.
    NTFS_ApplyFixups(record.data(), kRecord, 48, 3);
    // A resident attribute of type 0x1000 where the end marker was.
    PutLE(record, kEnd, 0x1000, 4);
    // The smallest resident attribute: a 24-byte header, value offset 24 and value length 0. The
    // end marker moves to kEnd + 24, and bytes in use grow to kEnd + 32 to cover it.
    PutLE(record, kEnd + 4, 24, 4);
    PutLE(record, kEnd + 0x14, 24, 2);
    PutLE(record, kEnd + 24, 0xFFFFFFFFu, 4);
    PutLE(record, 0x18, kEnd + 32, 4);
    // Back to the starting number, so protection arrives at 8 again as in BuildRecord.
    PutLE(record, 48, 7, 2);
    ASSERT_TRUE(NTFS_ProtectRecord(record.data(), kRecord, 48, 3));
    quint16 bitmap = 0;
    EXPECT_EQ(Strict(record, &bitmap), 0u);
    // By the bit rule, type 0x1000 would need bit 255, which a 16-bit map does not have. The
    // attribute is accepted but leaves no trace here.
    EXPECT_EQ(bitmap, 0x0001 | 0x0004 | 0x0080);
    quint16 flags = 0;
    EXPECT_EQ(NTFS_RepairMftRecord(record.data(), kRecord, &flags), 0x0001 | 0x0004 | 0x0080);
}

TEST(NtfsStructures, FindAttributeByNameAndId)
{
    QByteArray record = BuildRecord();
    NTFS_ApplyFixups(record.data(), kRecord, 48, 3);
    // Name the $DATA "$I30" by moving its pairs behind the name.
    PutLE(record, kData + 9, 4, 1);
    // The name takes 4 * 2 = 8 bytes at offset 64, so the pairs move to 72 and the attribute grows
    // from 72 to 80 bytes. The end marker moves with it.
    PutLE(record, kData + 10, 64, 2);
    PutName(record, kData + 64, "$I30");
    PutLE(record, kData + 0x20, 72, 2);
    PutLE(record, kData + 72, 0x640811, 3);
    PutLE(record, kData + 0x0E, 5, 2);
    PutLE(record, kData + 4, 80, 4);
    PutLE(record, kData + 80, 0xFFFFFFFFu, 4);
    const ushort lower[] = {'$', 'i', '3', '0'};
    const ushort other[] = {'$', 'I', '3', '1'};
    EXPECT_EQ(NTFS_FindAttribute(record.constData(), kRecord, 0x80, nullptr, 0, 0xFFFF), 0u)
        << "no name finds only unnamed attributes";
    // Names compare without regard to case unless the last argument is true, so "$i30" finds
    // "$I30" here and not in the next call. The id 0xFFFF accepts any attribute id.
    EXPECT_EQ(NTFS_FindAttribute(record.constData(), kRecord, 0x80, lower, 4, 0xFFFF), size_t(kData));
    EXPECT_EQ(NTFS_FindAttribute(record.constData(), kRecord, 0x80, lower, 4, 0xFFFF, true), 0u);
    EXPECT_EQ(NTFS_FindAttribute(record.constData(), kRecord, 0x80, other, 4, 0xFFFF), 0u);
    // An id other than 0xFFFF must match as well as the name: the attribute carries 5, so 6 finds
    // nothing. A result of 0 can mean "not found" because the record header occupies offset 0.
    EXPECT_EQ(NTFS_FindAttribute(record.constData(), kRecord, 0x80, lower, 4, 5), size_t(kData));
    EXPECT_EQ(NTFS_FindAttribute(record.constData(), kRecord, 0x80, lower, 4, 6), 0u);
    EXPECT_EQ(NTFS_FindAttribute(record.constData(), kRecord, 0x30, nullptr, 0, 0xFFFF), size_t(kName));
    // The start offset is inclusive: a search from kName finds the attribute at kName itself. From
    // kData on there is no other 0x30, and a start at the end of the record gives 0.
    EXPECT_EQ(NTFS_FindAttributeByType(record.constData(), kRecord, 0x30, kName), size_t(kName));
    EXPECT_EQ(NTFS_FindAttributeByType(record.constData(), kRecord, 0x30, kData), 0u);
    EXPECT_EQ(NTFS_FindAttributeByType(record.constData(), kRecord, 0x30, kRecord), 0u);
    // A limit that cuts the attribute hides it.
    EXPECT_EQ(NTFS_FindAttribute(record.constData(), kData + 40, 0x80, lower, 4, 0xFFFF), 0u);
}

TEST(NtfsStructures, MappingPairs)
{
    struct Case {
        QByteArray bytes;
        // Bytes the pair takes, with 0 for both the end of the list and a pair that can't be
        // decoded.
        int size;
        qint64 difference;
        quint64 length;
        bool sparse;
    };
    // The low four bits of the first byte say how many length bytes follow, the high four how many
    // offset bytes. 0x31 has one length byte, 02, and three offset bytes, 00 00 80, read as the
    // signed value -0x800000. Without offset bytes the run is sparse. The array sizes are given
    // explicitly because a zero byte would otherwise end the literal.
    const QVector<Case> cases = {
        {QByteArray("\x11\x05\xFF", 3), 3, -1, 5, false},
        {QByteArray("\x01\x08", 2), 2, 0, 8, true},
        {QByteArray("\x00", 1), 0, 0, 0, false},
        {QByteArray("\x31\x02\x00\x00\x80", 5), 5, -0x800000, 2, false},
        {QByteArray("\x07\x01\x02\x03\x04\x05\x06\x07", 8), 0, 0, 0, false}, // L above 6
        {QByteArray("\x91\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01", 11), 0, 0, 0, false}, // O above 8
        {QByteArray("\x21\x05\x01", 3), 0, 0, 0, false}, // passes the bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        NtfsMappingPair pair;
        EXPECT_EQ(NTFS_DecodeMappingPair(reinterpret_cast<const quint8*>(c.bytes.constData()), size_t(c.bytes.size()),
                                         &pair),
                  c.size);
        // After a size of 0 the contents of `pair` are not looked at.
        if (c.size) {
            EXPECT_EQ(pair.difference, c.difference);
            EXPECT_EQ(pair.length, c.length);
            EXPECT_EQ(pair.sparse, c.sparse);
        }
    }

    // A list: runs before damage are kept and the damage is named.
    const QByteArray list("\x11\x08\x64\x11\x04\xF6\x01\x04\x91\x01", 10);
    // Offsets are relative to the previous run: 0x64 starts at 100, then 0xF6 is -10 and gives 90.
    // The sparse run has no position and is listed as ~0. The last pair, 0x91, asks for nine
    // offset bytes, which is reported as a bad pair although the bytes run out as well.
    const NtfsDecodedRuns runs = NTFS_DecodeRunList(reinterpret_cast<const quint8*>(list.constData()), 10);
    EXPECT_EQ(runs.starts, (QVector<quint64>{100, 90, ~quint64(0)}));
    EXPECT_EQ(runs.lengths, (QVector<quint64>{8, 4, 4}));
    EXPECT_EQ(runs.error, NtfsRunListError::BadPair);
    // 0x32 is a valid header that needs five more bytes, and only one follows. That is a different
    // error from a malformed header.
    const QByteArray truncated("\x11\x08\x64\x32\x04", 5);
    EXPECT_EQ(NTFS_DecodeRunList(reinterpret_cast<const quint8*>(truncated.constData()), 5).error,
              NtfsRunListError::Truncated);
    // The second run would start at 2 - 16 = -14.
    const QByteArray negative("\x11\x08\x02\x11\x04\xF0\x00", 7);
    EXPECT_EQ(NTFS_DecodeRunList(reinterpret_cast<const quint8*>(negative.constData()), 7).error,
              NtfsRunListError::NegativeCluster);
}

TEST(NtfsStructures, PackRunList)
{
    quint8 out[32];
    // The expected bytes are the inverse of the list decoded above: 3 + 3 + 2 bytes for the runs
    // and one zero at the end, 9 in all. The start of a sparse run is not stored.
    const NtfsRun runs[] = {{100, 8, false}, {90, 4, false}, {0, 4, true}};
    ASSERT_EQ(NTFS_PackRunList(out, sizeof(out), runs, 3), 9u);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(out), 9), QByteArray("\x11\x08\x64\x11\x04\xF6\x01\x04\x00", 9));

    // A run at cluster 0 has a difference of 0 but still needs its offset byte. With none it would
    // read back as sparse.
    const NtfsRun atZero[] = {{0, 1, false}};
    ASSERT_EQ(NTFS_PackRunList(out, sizeof(out), atZero, 1), 4u);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(out), 4), QByteArray("\x11\x01\x00\x00", 4));

    // 128 takes the two bytes 80 00, because a lone 80 would read as a negative length. The offset
    // 0x7F is also stored in two bytes here, and the next one, 1 - 127 = -126, fits in the single
    // byte 82.
    const NtfsRun wide[] = {{0x7F, 128, false}, {1, 1, false}};
    ASSERT_EQ(NTFS_PackRunList(out, sizeof(out), wide, 2), 9u);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(out), 9), QByteArray("\x22\x80\x00\x7F\x00\x11\x01\x82\x00", 9));

    EXPECT_EQ(NTFS_PackRunList(out, 5, runs, 3), 0u) << "does not fit";
    EXPECT_EQ(NTFS_PackRunList(out, sizeof(out), runs, 0), 0u);
    // This form takes byte positions and byte lengths, with -1 for a sparse run. The shift of 12
    // turns them into 4 KiB clusters, so the output must equal the first list.
    EXPECT_EQ(NTFS_PackRunListFromVectors(out, sizeof(out), {100 * 4096, 90 * 4096, -1}, {8 * 4096, 4 * 4096, 4 * 4096},
                                          12),
              9u);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(out), 9), QByteArray("\x11\x08\x64\x11\x04\xF6\x01\x04\x00", 9));
}

TEST(NtfsStructures, FileNameOfRecord)
{
    QByteArray record = BuildRecord();
    NTFS_ApplyFixups(record.data(), kRecord, 48, 3);
    NtfsFileName name;
    ASSERT_TRUE(NTFS_ReadFileName(record.constData(), kRecord, 40, &name));
    EXPECT_EQ(QString::fromUtf16(name.longName.constData(), name.longName.size()), QStringLiteral("file.txt"));
    // Built from the sequence number at 0x10, which is 1, and the record number passed in, 40.
    EXPECT_EQ(name.reference, (quint64(1) << 48) | 40);
    EXPECT_EQ(name.ParentReference(), 0x0005000000000005ull);

    // A DOS-only name first, the Win32 one behind it: both are taken.
    PutFileName(record, kName, 112, "FILE~1", 2);
    // Clears the 72-byte $DATA and the old end marker behind it. The replacement has the same 120
    // bytes, so the record keeps its size.
    record.replace(kData, 120, QByteArray(120, '\0'));
    PutFileName(record, kData, 112, "file.txt", 1);
    PutLE(record, kData + 112, 0xFFFFFFFFu, 4);
    ASSERT_TRUE(NTFS_ReadFileName(record.constData(), kRecord, 40, &name));
    EXPECT_EQ(QString::fromUtf16(name.longName.constData(), name.longName.size()), QStringLiteral("file.txt"));
    EXPECT_EQ(QString::fromUtf16(name.shortName.constData(), name.shortName.size()), QStringLiteral("FILE~1"));

    // A name longer than its attribute is refused.
    PutLE(record, kName + 24 + 0x40, 200, 1);
    // Both names are damaged, so no sound one is left to be returned. 200 characters need 400
    // bytes, far more than the 112 of the attribute.
    PutLE(record, kData + 24 + 0x40, 200, 1);
    EXPECT_FALSE(NTFS_ReadFileName(record.constData(), kRecord, 40, &name));

    const ushort upper[] = {'F', 'I', 'L', 'E'};
    EXPECT_EQ(NTFS_CompareNames(upper, 4, QString("file").utf16(), 4), 0);
    // Equal up to the shorter length, so the shorter name sorts first.
    EXPECT_EQ(NTFS_CompareNameWithAscii(upper, 4, "filea", 5), -1);
    // The character must be compared at full width and the char as unsigned. Cutting 0x100 to a
    // byte would give 0, and a sign-extended 0xFF would give 0xFFFF; either would turn the order
    // round.
    const ushort wide[] = {0x100};
    EXPECT_EQ(NTFS_CompareNameWithAscii(wide, 1, "\xFF", 1), 1);
}

TEST(NtfsStructures, IndexRecordCheck)
{
    // A 4096-byte INDX record at VCN 3 with one entry and the last entry.
    QByteArray b(4096, '\0');
    FsBytes::PutText(b, 0, "INDX", 4);
    PutLE(b, 0x10, 3, 8);
    PutLE(b, 0x18, 40, 4);            // entries from 0x18 + 40
    // Offsets in the node header count from the header itself at 0x18. The used size is 40 up to
    // the first entry, 104 for it and 16 for the last one, 160 in all, so the node ends at byte
    // 184 of the record.
    PutLE(b, 0x18 + 4, 40 + 104 + 16, 4);
    PutLE(b, 0x18 + 8, 4096 - 24, 4);
    const int e = 0x18 + 40;
    // The file reference, record 64. It happens to equal the offset `e`, which is 24 + 40.
    PutLE(b, e, 64, 8);
    // 16 bytes of entry header and a key of 66 + 2 * 8 = 82 bytes make 98, rounded up to 104.
    PutLE(b, e + 8, 104, 2);
    PutLE(b, e + 10, 82, 2);
    PutLE(b, e + 104 + 8, 16, 2);
    // Flag 2 marks the last entry. Without it, as in `noLast`, the walk reaches the end of the
    // node with no proper finish and the record is refused.
    PutLE(b, e + 104 + 12, 2, 2);
    EXPECT_TRUE(NTFS_CheckIndexRecord(b.constData(), 4096, 3));
    EXPECT_FALSE(NTFS_CheckIndexRecord(b.constData(), 4096, 4)) << "another VCN";
    QByteArray noLast = b;
    PutLE(noLast, e + 104 + 12, 0, 2);
    EXPECT_FALSE(NTFS_CheckIndexRecord(noLast.constData(), 4096, 3));
    QByteArray zeroLength = b;
    // An entry of length 0 would never move a walk forward, so it must be refused.
    PutLE(zeroLength, e + 8, 0, 2);
    EXPECT_FALSE(NTFS_CheckIndexRecord(zeroLength.constData(), 4096, 3));
    NtfsIndexEntry entry;
    EXPECT_TRUE(NTFS_ReadIndexEntry(b.constData(), 0x18 + 40 + 104 + 16, e, &entry));
    EXPECT_EQ(entry.RecordNumber(), 64u);
    // The limit falls four bytes short of the end of the 104-byte entry.
    EXPECT_FALSE(NTFS_ReadIndexEntry(b.constData(), e + 100, e, &entry)) << "past the node's end";
}

TEST(NtfsStructures, BootSectorBuildAndParse)
{
    struct Case {
        quint16 sectorSize;
        quint16 sectorsPerCluster;
        quint32 recordSize;
        quint8 recordField;
        quint8 clusterField;
    };
    // A record smaller than a cluster is stored as a negative power of two: 0xF6 is -10, and 2^10
    // = 1024. Otherwise the field counts clusters, so 1024-byte records on 512-byte clusters give
    // 2. The sectors per cluster follow the same idea above 128: 256 becomes 0xF8, which is -8.
    const QVector<Case> cases = {
        {512, 8, 1024, 0xF6, 8}, {512, 1, 1024, 2, 1}, {512, 128, 1024, 0xF6, 128},
        {512, 256, 1024, 0xF6, 0xF8}, {4096, 1, 4096, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sectorsPerCluster);
        NtfsBootParameters p;
        p.bytesPerSector = c.sectorSize;
        p.sectorsPerCluster = c.sectorsPerCluster;
        p.totalSectors = 1 << 20;
        p.mftCluster = 16;
        p.mirrorCluster = 2;
        p.fileRecordSize = c.recordSize;
        p.serial = 0x1122334455667788ull;
        const QByteArray boot = NTFS_BuildBootSector(p);
        ASSERT_EQ(boot.size(), 2048);
        const ByteReader r(boot);
        EXPECT_EQ(r.U8(0x40), c.recordField);
        EXPECT_EQ(r.U8(0x0D), c.clusterField);
        EXPECT_EQ(r.LE32(0x48), 0x55667788u);
        NtfsBootInfo info;
        // 512 bytes are enough for the parser, even though the builder returns 2048 and one case
        // has 4096-byte sectors.
        EXPECT_EQ(NTFS_ParseBootSector(boot.constData(), 512, &info), quint32(NtfsBootAllChecks));
        EXPECT_EQ(info.bytesPerCluster, quint32(c.sectorSize) * c.sectorsPerCluster);
        EXPECT_EQ(info.fileRecordSize, c.recordSize);
        EXPECT_EQ(NTFS_CompareBootSectors(boot.constData(), boot.constData()), quint32(NtfsBootsIdentical));
    }

    NtfsBootParameters p;
    p.totalSectors = 1 << 20;
    p.mftCluster = 16;
    p.mirrorCluster = 2;
    p.serial = 1;
    QByteArray boot = NTFS_BuildBootSector(p);
    NtfsBootInfo info;
    // 0xF4 is -12, so a cluster has 2^12 = 4096 sectors, and the size still passes.
    PutLE(boot, 0x0D, 0xF4, 1);
    EXPECT_TRUE(NTFS_ParseBootSector(boot.constData(), 512, &info) & NtfsBootClusterSize);
    EXPECT_EQ(info.bytesPerCluster, 4096u * 512);
    // 0xEA is -22, or 2^22 sectors, which fails the check. The parser then goes on with 8 sectors
    // per cluster instead of leaving the size unset.
    PutLE(boot, 0x0D, 0xEA, 1);
    EXPECT_FALSE(NTFS_ParseBootSector(boot.constData(), 512, &info) & NtfsBootClusterSize);
    EXPECT_EQ(info.bytesPerCluster, 8u * 512);
    // Two clusters of 4 KiB per record: 8 KiB fails the check and counts as 1 KiB.
    PutLE(boot, 0x0D, 8, 1);
    PutLE(boot, 0x40, 2, 4);
    EXPECT_FALSE(NTFS_ParseBootSector(boot.constData(), 512, &info) & NtfsBootFileRecordSize);
    EXPECT_EQ(info.fileRecordSize, 1024u);
    // Geometry differs: only the header bit is left.
    QByteArray other = NTFS_BuildBootSector(p);
    PutLE(other, 0x28, 12345, 8);
    EXPECT_EQ(NTFS_CompareBootSectors(NTFS_BuildBootSector(p).constData(), other.constData()),
              quint32(NtfsBootsHeadersEqual));
    // One byte short of a sector: no check is reported as passed.
    EXPECT_EQ(NTFS_ParseBootSector(boot.constData(), 511, &info), 0u);
}

TEST(NtfsStructures, VolumeRulesAndTime)
{
    struct Size {
        quint64 sectors;
        quint8 sectorShift;
        bool ok;
        quint8 shift;
    };
    // Volumes must be larger than 4096 sectors of 512 bytes: that count is refused and 4097 gives
    // shift 3, which is 4 KiB clusters. 20 TiB gives shift 7, or 64 KiB. With 4096-byte sectors
    // one sector per cluster is enough, and a sector shift of 8 is refused.
    const QVector<Size> sizes = {
        {4095, 9, false, 0}, {4096, 9, false, 0},  {4097, 9, true, 3},
        {(20ull << 40) / 512, 9, true, 7}, {1 << 20, 12, true, 0}, {1 << 20, 8, false, 0},
    };
    for (const Size& s : sizes) {
        SCOPED_TRACE(s.sectors);
        // A start value that no row expects, so a refusal has to write 0 and can't just leave the
        // output alone.
        quint8 shift = 99;
        EXPECT_EQ(NTFS_ClusterShiftForSize(s.sectors, s.sectorShift, &shift), s.ok);
        EXPECT_EQ(shift, s.shift);
    }

    struct Grade {
        quint32 flags;
        int grade;
    };
    // The expected grades add up: 0x1, 0x2, the full 0x7B0000 and 0x7800000 count 2 each, and
    // 0x10000 alone counts 1. So 0x1 | 0x2 | 0x10000 gives 2 + 2 + 1 = 5, and everything together
    // gives 8.
    const QVector<Grade> grades = {
        {0x1 | 0x2 | 0x7B0000 | 0x7800000, 8}, {0x1 | 0x7B0000 | 0x7800000, 6}, {0x7B0000, 2},
        {0x10000, 1}, {0x1 | 0x10000, 3}, {0x1 | 0x2 | 0x10000, 5}, {0x1 | 0x2, 4},
    };
    for (const Grade& g : grades)
        EXPECT_EQ(int(NTFS_ComputeQualityGrade(g.flags)), g.grade) << std::hex << g.flags;

    EXPECT_EQ(NTFS_TimeFromDateTime(QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC)), 116444736000000000ull);
    EXPECT_EQ(NTFS_TimeToUnix(116444736000000000ull + 10000000ull * 86400), 86400u);
}

TEST(NtfsStructures, TimesOutsideTheSecondsCountAreNoTime)
{
    // A wrapped count would read as a plausible date: 0 read as 2009-04-22.
    const quint64 epoch = 116444736000000000ull;
    // The rows sit on both sides of each limit. Below the epoch an unsigned subtraction would
    // wrap, and above 0xFFFFFFFF seconds the result would not fit in 32 bits; both must give 0.
    // Fractions are cut off: 15000000 ticks are 1.5 seconds and give 1.
    const struct {
        const char* what;
        quint64 time;
        quint32 seconds;
    } cases[] = {
        {"zero", 0, 0},
        {"before 1970", epoch - 10000000ull, 0},
        {"the last tick before 1970", epoch - 1, 0},
        {"1970 plus a second and a fraction", epoch + 15000000ull, 1},
        {"the last second 32 bits hold", epoch + 0xFFFFFFFFull * 10000000ull, 0xFFFFFFFFu},
        {"a second past it", epoch + 0x100000000ull * 10000000ull, 0},
        {"the largest time", ~0ull, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NTFS_TimeToUnix(c.time), c.seconds) << c.what;
}

TEST(NtfsStructures, FoundRecordSummary)
{
    QByteArray record = BuildRecord();
    NtfsFoundRecord summary;
    NTFS_ParseMftRecord(&summary, record.data(), kRecord);
    EXPECT_EQ(summary.recordNumber, 40);
    EXPECT_EQ(summary.checkFlags, 0u);
    EXPECT_EQ(summary.parentReference, 0x0005000000000005ull);
    EXPECT_EQ(summary.firstCluster, 100);
    // No boot sector is passed in, so the cluster size has to come from the record itself: 32768
    // allocated bytes over 8 clusters are 4096, or 1 << 12.
    EXPECT_EQ(summary.clusterShift, 12);
    EXPECT_EQ(summary.dataSize, 30000u);
    EXPECT_EQ(summary.flags & NtfsFoundRecord::Directory, 0u);
    const QByteArray state = NTFS_SaveFoundMftRecord(summary);
    ASSERT_EQ(state.size(), NtfsFoundRecord::StateSize);
    // Pins the start of the saved form: the byte 0x90, then a 32-bit 53 at the unaligned offset 1.
    EXPECT_EQ(quint8(state[0]), 0x90);
    EXPECT_EQ(ByteReader(state).LE32(1), 53u);

    NtfsVolumeCandidate candidate;
    candidate.firstSector = 2048;
    candidate.boot.totalSectors = 99;
    const QByteArray saved = NTFS_SaveVolumeCandidate(candidate);
    NtfsVolumeCandidate loaded;
    ASSERT_TRUE(NTFS_LoadVolumeCandidate(&loaded, saved.constData(), size_t(saved.size())));
    // Comparing the packed forms covers whatever Pack includes, not just the two fields set above.
    EXPECT_EQ(loaded.Pack(), candidate.Pack());
    // A state one byte short must be refused, not loaded in part.
    EXPECT_FALSE(NTFS_LoadVolumeCandidate(&loaded, saved.constData(), size_t(saved.size() - 1)));
}

// Random damage to a sound record, fed to every decoder that reads records:
// each must stay inside the buffer (the sanitizer build checks) and answer.
TEST(NtfsStructures, RandomlyDamagedRecordsNeverCrash)
{
    // The seed is fixed and mt19937 gives the same sequence everywhere, so a failing round can be
    // reproduced.
    std::mt19937 random(26);
    const QByteArray sound = BuildRecord();
    const ushort i30[] = {'$', 'I', '3', '0'};
    for (int round = 0; round < 3000; ++round) {
        QByteArray record = sound;
        const int changes = 1 + int(random() % 6);
        for (int i = 0; i < changes; ++i) {
            // Mostly the header and the attribute headers, where the offsets are.
            const int at = int(random() % (round % 2 ? 96 : kEnd + 8));
            // Up to six bytes change per round, and the record is not protected again. Damage to
            // the update array therefore reaches the decoders too.
            record[at] = char(random());
        }
        QByteArray copy = record;
        quint16 flags = 0, bitmap = 0;
        NTFS_CheckMftRecord(copy.data(), kRecord, &flags);
        // Starts again from the damaged bytes, since the strict check has changed its copy. The
        // lookups below then run on what the repair leaves behind.
        copy = record;
        NTFS_RepairMftRecord(copy.data(), kRecord, &flags);
        NTFS_FindAttribute(copy.constData(), kRecord, 0x80, i30, 4, 0xFFFF);
        NTFS_FindAttributeByType(copy.constData(), kRecord, 0x30, 0);
        NtfsFileName name;
        NTFS_ReadFileName(copy.constData(), kRecord, 1, &name);
        NtfsAttributeHeader header;
        // The pointer and size of the run list are worked out here, not in a decoder, so the
        // offset must be checked first. At or beyond kRecord - kData, which is 760, the pointer
        // would leave the record, and a negative remainder would become a huge size_t.
        if (NTFS_ReadAttributeHeader(copy.constData(), kRecord, kData, &header) && header.nonResident
            && header.pairsOffset < kRecord - kData)
            NTFS_DecodeRunList(reinterpret_cast<const quint8*>(copy.constData()) + kData + header.pairsOffset,
                               size_t(kRecord - kData - header.pairsOffset));
        copy = record;
        NtfsFoundRecord summary;
        NTFS_ParseMftRecord(&summary, copy.data(), kRecord);
        QVector<quint64> positions, lengths;
        NTFS_MapRecordBytes(record.constData(), kRecord, &positions, &lengths);
        copy = record;
        NTFS_ValidateMftRecord(copy.data(), kRecord, true, &bitmap, &flags);
    }
    // The answers are not compared with anything; finishing all rounds is the result.
    SUCCEED();
}
