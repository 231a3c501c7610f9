#include "nameFromMetadata.h"

#include <gtest/gtest.h>

// The last non-empty title or recorded file name wins; without one the first
// non-empty artist or album; characters a file name cannot hold are replaced.
TEST(NameFromMetadata, TakesTitleOverArtistAndCleansTheText)
{
    const struct {
        QStringList names;
        QStringList values;
        QString result;
    } cases[] = {
        {{"Artist", "Title"}, {"Band", "Song: Live"}, "Song- Live"},
        {{"TITLE", "ARTIST"}, {"", "Band"}, "Band"},
        {{"Title"}, {"a/b.c"}, "a_b_c"},
        {{"Title"}, {"   "}, ""},
        {{"Title"}, {QString::fromUtf8("caf\xc3\xa9")}, "caf_"},
        {{"Title", "Artist"}, {QString::fromUtf8("\xd0\x9f\xd0\xb5\xd1\x81\xd0\xbd\xd1\x8f x"), "B"}, "x"},
        {{"Album", "Artist"}, {"X", "Y"}, "X"},
        {{"File Name", "Title"}, {"first", "second"}, "second"},
        {{"title", "Title"}, {"one", ""}, "one"},
        {{"Comment", ""}, {"note", "unnamed"}, ""},
        {{"Title"}, {QStringLiteral("a\tb<c>d?e*f|g\"h\\i")}, "a_b_c_d_e_f_g_h_i"},
        {{"Title"}, {QString(QChar(0)) + "z"}, "z"},
        {{}, {}, ""},
        // A long title is cut: the name with its extension stays one a file system takes.
        {{"Title"}, {QString(300, 'n')}, QString(128, 'n')},
    };
    for (const auto& c : cases) {
        QVector<QVariant> values;
        for (const QString& value : c.values)
            values << value;
        EXPECT_EQ(nameFromProperties(c.names, values), c.result) << c.values.join('|').toStdString();
    }
}
