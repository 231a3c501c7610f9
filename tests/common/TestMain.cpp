#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#ifdef TEST_WITH_WIDGETS
#include <QApplication>
#endif

// A test program may run inside an application class of its own.
#ifdef TEST_APPLICATION_HEADER
#include TEST_APPLICATION_HEADER
#endif

int main(int argc, char** argv)
{
    // Every temporary file of the run, and of its death-test children (which
    // end by _exit and never clean up), goes into one folder removed at the end.
    std::unique_ptr<QTemporaryDir> runFolder;
    if (qEnvironmentVariableIsEmpty("TOOLKIT_TEST_RUN_FOLDER")) {
        runFolder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/toolkit-tests-XXXXXX"));
        if (runFolder->isValid()) {
            // Passable for other users: some tests open files as another user.
            QFile::setPermissions(runFolder->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                         | QFile::ExeGroup | QFile::ExeOther);
            qputenv("TOOLKIT_TEST_RUN_FOLDER", runFolder->path().toLocal8Bit());
            qputenv("TMPDIR", runFolder->path().toLocal8Bit());
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
#if defined(TEST_APPLICATION_CLASS)
    TEST_APPLICATION_CLASS app(argc, argv);
#elif defined(TEST_WITH_WIDGETS)
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
}
