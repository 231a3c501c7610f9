// Every built-in row of the file-type catalogue is found by a fixture of its
// own. The planted-file tests of every detector family (the suites named
// ...ScanImages, test Planted...) plant real and made files at known sectors
// and compare the hits with what they planted, type by type; they run again
// here in a child process that notes every row their scans found. A row noted
// there is a row found as itself.

#include "Scan/FileTypes.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(CatalogueCoverage, EveryRowIsFoundByAFixture)
{
    if (!qEnvironmentVariableIsEmpty("TOOLKIT_FOUND_ROWS_FILE"))
        GTEST_SKIP() << "not inside the child that notes the rows";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ledger = dir.filePath(QStringLiteral("rows"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child runs every detector test whatever share of the tests this
    // run was given: a shard, a shuffle, a repeat or a report file of the
    // parent's is not passed on.
    for (const QString& name : environment.keys())
        if (name.startsWith(QLatin1String("GTEST_")))
            environment.remove(name);
    environment.insert(QStringLiteral("TOOLKIT_FOUND_ROWS_FILE"), ledger);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=*Detector*.*:*ScanImages.Planted*")});
    ASSERT_TRUE(child.waitForFinished(-1));
    const QByteArray output = child.readAll();
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << output.right(4000).constData();
    EXPECT_EQ(child.exitCode(), 0) << "a detector test failed:\n" << output.right(4000).constData();
    EXPECT_TRUE(output.contains("[  PASSED  ]")) << output.right(4000).constData();

    QSet<int> found;
    QFile rows(ledger);
    if (rows.open(QIODevice::ReadOnly))
        for (const QByteArray& line : rows.readAll().split('\n'))
            if (!line.isEmpty())
                found.insert(line.toInt());
    const FileTypes catalogue(KernelEdition::Editor);
    QStringList missing;
    for (unsigned index = 0; index < FileTypes::BuiltInCount; ++index) {
        if (found.contains(int(index)))
            continue;
        QString description, extension;
        unsigned parser = 0;
        catalogue.GetFileTypeInfo(index, &description, &extension, nullptr, &parser, nullptr, nullptr);
        missing << QStringLiteral("  %1 *.%2 \"%3\" (parser row %4 \"%5\"%6)")
                       .arg(index)
                       .arg(extension, description)
                       .arg(parser)
                       .arg(catalogue.GetParserName(parser, nullptr))
                       .arg(catalogue.HasDetector(index) ? QString() : QStringLiteral(", no detector"));
    }
    // A fixture whose tool is missing here was skipped (under CI it fails instead).
    if (!missing.isEmpty() && output.contains("[  SKIPPED ]"))
        GTEST_SKIP() << "detector tests were skipped for want of their tools, so "
                     << missing.size() << " rows are not shown found:\n"
                     << missing.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(missing.isEmpty()) << missing.size() << " of " << FileTypes::BuiltInCount
                                   << " catalogue rows are found by no detector fixture:\n"
                                   << missing.join(QLatin1Char('\n')).toStdString();
}
