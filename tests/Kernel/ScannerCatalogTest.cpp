#include "CScanner.h"

#include <gtest/gtest.h>

#include <memory>

TEST(ScannerCatalog, ServesTheBuiltInTypesAndRefusesIndexesPastThem)
{
    const std::unique_ptr<cScanner> catalog(CScanner::CreateCatalog(QString()));
    ASSERT_GT(catalog->GetFileTypeCount(), 0u);
    QString description, extension;
    EXPECT_TRUE(catalog->GetFileTypeInfo(0, &description, &extension));
    EXPECT_EQ(description, QStringLiteral("JPEG Image"));
    EXPECT_EQ(extension, QStringLiteral("jpg"));
    EXPECT_TRUE(catalog->GetFileTypeInfo(catalog->GetFileTypeCount() - 1, nullptr, nullptr));
    EXPECT_FALSE(catalog->GetFileTypeInfo(catalog->GetFileTypeCount(), &description, &extension));
    EXPECT_EQ(catalog->GetParserCount(), 0u);
}
