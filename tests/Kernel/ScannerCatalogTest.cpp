/*
 * Exercises a scanner used as a catalogue, created from nothing but a template text. File types
 * share one index range, built-in types first and the templates of that text after them, so the
 * type count grows with each template. Types are read by index and groups by position, and the
 * tests cross-check the two views. Out parameters are preset to values the call must overwrite,
 * which shows whether it really wrote them.
 */
#include "CScanner.h"

#include <gtest/gtest.h>

#include <memory>

TEST(ScannerCatalog, ServesTheBuiltInTypesAndRefusesIndexesPastThem)
{
    const std::unique_ptr<cScanner> catalog(CScanner::CreateCatalog(QString()));
    // Stops here on an empty catalogue, as the unsigned count minus 1 below would wrap round to a
    // huge index.
    ASSERT_GT(catalog->GetFileTypeCount(), 0u);
    QString description, extension;
    EXPECT_TRUE(catalog->GetFileTypeInfo(0, &description, &extension));
    EXPECT_EQ(description, QStringLiteral("Bitmap Image File"));
    EXPECT_EQ(extension, QStringLiteral("bmp"));
    // The last valid index, with null for outputs that are not wanted.
    EXPECT_TRUE(catalog->GetFileTypeInfo(catalog->GetFileTypeCount() - 1, nullptr, nullptr));
    EXPECT_FALSE(catalog->GetFileTypeInfo(catalog->GetFileTypeCount(), &description, &extension));
    EXPECT_EQ(catalog->GetParserCount(), 80u);
}

// Every type sits in exactly one of the thirteen groups, which keep their
// ids and names; a position past the last group gives nothing.
TEST(ScannerCatalog, FilesEveryTypeUnderOneNamedGroup)
{
    const std::unique_ptr<cScanner> catalog(CScanner::CreateCatalog(QString()));
    ASSERT_EQ(catalog->GetGroupCount(), 13u);
    const struct {
        unsigned position;
        const char* name;
    } named[] = {{0, "Photos & Images"}, {7, "Office Documents"}, {11, "File System Metadata"}, {12, "Miscellaneous"}};
    for (const auto& row : named) {
        int id = -1;
        EXPECT_EQ(catalog->GetGroupName(row.position, nullptr, &id), QLatin1String(row.name));
        EXPECT_EQ(id, int(row.position));
    }
    // A type listed under two groups with different ids fails the id comparison in one of them,
    // and a type in no group leaves the total short of the type count.
    QList<int> filed;
    for (unsigned g = 0; g < catalog->GetGroupCount(); ++g) {
        QList<int> types;
        int id = -1;
        catalog->GetGroupName(g, &types, &id);
        for (int type : types) {
            int group = -1;
            ASSERT_TRUE(catalog->GetFileTypeInfo(unsigned(type), nullptr, nullptr, &group));
            EXPECT_EQ(group, id);
            filed << type;
        }
    }
    EXPECT_EQ(unsigned(filed.size()), catalog->GetFileTypeCount());
    // Starts non-empty, so the checks pass only if the failed call clears the list and resets the
    // id.
    QList<int> types{7};
    int id = 5;
    EXPECT_TRUE(catalog->GetGroupName(13, &types, &id).isEmpty());
    EXPECT_TRUE(types.isEmpty());
    EXPECT_EQ(id, -1);
}

// A catalogue scanner answers for the templates of the document it was made
// with: the ungrouped ones by index, each by its section name, and the
// second flag byte of a row (0 for camera-raw rows and templates).
TEST(ScannerCatalog, AnswersForItsTemplatesAndEachRowsFlag)
{
    // MYDOC names an existing group and LOOSE names none, so only LOOSE counts as ungrouped.
    const std::unique_ptr<cScanner> catalog(CScanner::CreateCatalog(QStringLiteral(
        "[TEMPLATES]\nTEMPLATE1=MYDOC\nTEMPLATE2=LOOSE\n"
        "[MYDOC]\nGROUP=Office Documents\nEXTENSION=mdc\nBEGIN=B\n[B]\n^MDC = 0|0\n"
        "[LOOSE]\nEXTENSION=lse\nBEGIN=B\n")));
    // The count includes the two templates: MYDOC sits at builtIn and LOOSE at builtIn + 1.
    const unsigned builtIn = catalog->GetFileTypeCount() - 2;
    EXPECT_EQ(catalog->GetUngroupedTemplates(), QVector<int>{int(builtIn) + 1});
    const struct {
        int index;
        const char* name;
    } names[] = {{0, ""}, {int(builtIn) - 1, ""}, {int(builtIn), "MYDOC"}, {int(builtIn) + 1, "LOOSE"},
                 {int(builtIn) + 2, ""}, {-1, ""}};
    for (const auto& row : names)
        EXPECT_EQ(catalog->GetTemplateName(row.index), QLatin1String(row.name)) << row.index;

    const struct {
        unsigned index;
        bool known;
        quint8 flag;
    } flags[] = {{0, true, 1}, {10, true, 0}, {30, true, 0}, {31, true, 1}, {166, true, 0},
                 {builtIn, true, 0}, {builtIn + 2, false, 0}};
    for (const auto& row : flags) {
        // 7 is no expected flag, so even the refused index must have its flag set to 0.
        quint8 flag = 7;
        EXPECT_EQ(catalog->GetFileTypeInfo(row.index, nullptr, nullptr, nullptr, nullptr, nullptr, &flag), row.known)
            << row.index;
        EXPECT_EQ(flag, row.flag) << row.index;
    }

    const std::unique_ptr<cScanner> plain(CScanner::CreateCatalog(QString()));
    EXPECT_TRUE(plain->GetUngroupedTemplates().isEmpty());
}
