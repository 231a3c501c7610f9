#include "CPartMan.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QtEndian>

#include <vector>

namespace {

constexpr int kEntrySize = 128;

struct Entry {
    char tag;   // identifies the entry after sorting (first byte of the name)
    quint64 first;
    quint64 last;
};

QByteArray MakeEntries(const std::vector<Entry>& entries)
{
    std::vector<uchar> bytes(entries.size() * kEntrySize, 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        uchar* entry = bytes.data() + i * kEntrySize;
        qToLittleEndian<quint64>(entries[i].first, entry + 32);
        qToLittleEndian<quint64>(entries[i].last, entry + 40);
        entry[56] = uchar(entries[i].tag);
    }
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

std::string Tags(const QByteArray& data)
{
    std::string tags;
    for (int i = 0; i < data.size(); i += kEntrySize)
        tags += data[i + 56];
    return tags;
}

} // namespace

TEST(SortGptEntries, SortsByFirstLbaWithEmptyEntriesLast)
{
    QByteArray data = MakeEntries({
        {'x', 0, 0}, {'c', 3000, 3999}, {'y', 0, 500}, {'a', 34, 999}, {'b', 1000, 2047}, {'z', 0, 0},
    });
    const QByteArray bChecked = data.mid(4 * kEntrySize, kEntrySize);
    EXPECT_TRUE(SortGPTEntries(data.data(), 6));
    EXPECT_EQ(Tags(data), "abcxyz");   // empties keep their order, too
    EXPECT_EQ(data.mid(kEntrySize, kEntrySize), bChecked);   // whole entries move
}

TEST(SortGptEntries, EqualKeysKeepTheirOrder)
{
    // A swapping selection sort would put 'b' before 'a' here.
    QByteArray data = MakeEntries({{'a', 100, 100}, {'b', 100, 100}, {'c', 10, 20}});
    SortGPTEntries(data.data(), 3);
    EXPECT_EQ(Tags(data), "cab");
}

TEST(SortGptEntries, OverlapAnswersFalse)
{
    struct Case { std::vector<Entry> entries; bool result; const char* order; };
    const Case cases[] = {
        {{{'b', 200, 300}, {'a', 100, 199}}, true, "ab"},            // adjacent is fine
        {{{'b', 200, 300}, {'a', 100, 200}}, false, "ab"},           // shared sector
        {{{'a', 100, 500}, {'c', 600, 700}, {'b', 300, 400}}, false, "abc"},
        {{{'a', 100, 100}, {'b', 100, 100}}, false, "ab"},           // equal starts
        {{{'a', 100, 200}, {'e', 0, 0}, {'f', 0, 0}}, true, "aef"},  // empties are not compared
        {{{'e', 0, 999}, {'f', 0, 0}}, true, "ef"},
        {{{'c', 5000, 6000}, {'b', 3000, 3999}, {'a', 1000, 1999}}, true, "abc"},
    };
    for (const Case& c : cases) {
        QByteArray data = MakeEntries(c.entries);
        EXPECT_EQ(SortGPTEntries(data.data(), unsigned(c.entries.size())), c.result) << c.order;
        EXPECT_EQ(Tags(data), c.order);
    }
}

TEST(SortGptEntries, FewerThanTwoEntriesAreTrueAndUnchanged)
{
    QByteArray one = MakeEntries({{'a', 500, 100}});   // even a reversed range
    const QByteArray before = one;
    EXPECT_TRUE(SortGPTEntries(one.data(), 1));
    EXPECT_EQ(one, before);
    EXPECT_TRUE(SortGPTEntries(one.data(), 0));
    EXPECT_TRUE(SortGPTEntries(nullptr, 0));
    EXPECT_FALSE(SortGPTEntries(nullptr, 2));
}
