#include <gtest/gtest.h>

#include <QCoreApplication>

#ifdef TEST_WITH_WIDGETS
#include <QApplication>
#endif

// A test program may run inside an application class of its own.
#ifdef TEST_APPLICATION_HEADER
#include TEST_APPLICATION_HEADER
#endif

int main(int argc, char** argv)
{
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
