// The frame is the second library from the bottom: it may include the
// storage kernel and itself, nothing from a library above it and no stand-in
// of one. The program's stand-ins are reached from the program and the tests
// only. Include lines are resolved as the compiler resolves them for the
// frame: next to the including file, then from the frame's folder, then from
// the source root.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

const QString kRoot = QDir::cleanPath(QStringLiteral(TEST_SOURCE_DIR "/.."));

// The libraries that sit above the frame, by their folders.
const QStringList kAbove{QStringLiteral("nodes"),      QStringLiteral("hexeditor"),  QStringLiteral("processing"),
                         QStringLiteral("explorer"),   QStringLiteral("diskmanager"), QStringLiteral("diskimages"),
                         QStringLiteral("hardware"),   QStringLiteral("tools"),       QStringLiteral("update"),
                         QStringLiteral("ondrel"),     QStringLiteral("quillet")};

QStringList sourceFiles(const QString& folder)
{
    QStringList files;
    QDirIterator it(kRoot + QLatin1Char('/') + folder, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

QStringList quotedIncludes(const QString& file)
{
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*\"([^\"]+)\""),
                                            QRegularExpression::MultilineOption);
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly))
        return {};
    QStringList names;
    auto matches = include.globalMatch(QString::fromUtf8(source.readAll()));
    while (matches.hasNext())
        names << matches.next().captured(1);
    return names;
}

// The file an include of the frame reaches, relative to the source root; or
// the first library folder above that holds such a file; empty for none.
QString resolveForFrame(const QString& includer, const QString& name)
{
    const QStringList searched{QFileInfo(includer).absolutePath(), kRoot + QStringLiteral("/framework"), kRoot};
    for (const QString& folder : searched) {
        const QFileInfo found(folder + QLatin1Char('/') + name);
        if (found.isFile())
            return QDir(kRoot).relativeFilePath(found.absoluteFilePath());
    }
    for (const QString& library : kAbove) {
        if (QFileInfo(kRoot + QLatin1Char('/') + library + QLatin1Char('/') + name).isFile())
            return library + QLatin1Char('/') + name;
    }
    return QString();
}

TEST(FrameLayers, FrameIncludesNothingAboveItAndNoStandIn)
{
    const QStringList files = sourceFiles(QStringLiteral("framework"));
    ASSERT_FALSE(files.isEmpty()) << kRoot.toStdString();
    QStringList wrong;
    for (const QString& file : files) {
        for (const QString& name : quotedIncludes(file)) {
            const QString reached = resolveForFrame(file, name);
            const QString top = reached.section(QLatin1Char('/'), 0, 0);
            if (name.contains(QLatin1String("standins/")) || reached.contains(QLatin1String("/standins/"))
                || kAbove.contains(top))
                wrong << QDir(kRoot).relativeFilePath(file) + QStringLiteral(": ") + name;
        }
    }
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QLatin1Char('\n')).toStdString();
}

TEST(FrameLayers, StandInsAreTheProgramsOwn)
{
    QStringList wrong;
    const QString standins = QDir(kRoot).filePath(QStringLiteral("ondrel/standins"));
    for (const QString& top : QDir(kRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (top == QLatin1String("ondrel") || top == QLatin1String("tests") || top.startsWith(QLatin1String("build")))
            continue;
        for (const QString& file : sourceFiles(top)) {
            for (const QString& name : quotedIncludes(file)) {
                if (name.startsWith(QLatin1String("standins/")) || name.contains(QLatin1String("/standins/")))
                    wrong << QDir(kRoot).relativeFilePath(file) + QStringLiteral(": ") + name;
            }
        }
    }
    EXPECT_TRUE(QFileInfo(standins).isDir());
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QLatin1Char('\n')).toStdString();
}

}
