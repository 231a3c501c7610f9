#include "ProcessingTestSupport.h"

#include "Kernel/KernelEvents.h"
#include "NamedStorage.h"
#include "texts/OperationTexts.h"

#include <gtest/gtest.h>

namespace {

using Texts = Core::OperationTexts;

TEST(OperationTexts, EveryKindHasItsFourTexts)
{
    struct Case {
        int kind;
        const char* name;
        const char* verb;
        const char* action;
        const char* status;
    } const cases[] = {
        {0, "Searching data", "Searching", "Search", "Searching data..."},
        {1, "Erasing data", "Erasing", "Erase", "Killing data..."},
        {3, "Erasing data", "Erasing", "Wipe", "Wiping partition..."},
        {5, "Restoring encrypted", "Encrypted restoring", "Process", "Processing..."},
        {10, "Creating disk image", "Creating Disk Image of", "Create", "Creating disk image..."},
        {12, "Disk copy (clone)", "Cloning", "Clone", "Cloning..."},
        {15, "Disk examination", "Examining", "Examine", "Examining..."},
        {16, "Processing", "Processing", "Process", "Processing..."},
        {-1, "Processing", "Processing", "Process", "Processing..."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Texts::operationName(c.kind), QLatin1String(c.name)) << c.kind;
        EXPECT_EQ(Texts::operationVerb(c.kind), QLatin1String(c.verb)) << c.kind;
        EXPECT_EQ(Texts::operationAction(c.kind), QLatin1String(c.action)) << c.kind;
        EXPECT_EQ(Texts::operationStatus(c.kind), QLatin1String(c.status)) << c.kind;
    }
    EXPECT_EQ(Texts::operationCaption(10, QStringLiteral("Disk 1"), QString()), QStringLiteral("Creating disk image Disk 1"));
    EXPECT_EQ(Texts::operationCaption(10, QStringLiteral("Disk 1"), QStringLiteral("(C:)")),
              QStringLiteral("Creating disk image Disk 1 (C:)"));
}

TEST(OperationTexts, ProgressEventsReadAsStateAndCountLines)
{
    TestUtil::NamedStorage disk(StorageLevelDevice, QStringLiteral("Disk 1"));
    ProgressEvent event;
    event.processKind = 10;
    event.target = &disk;
    struct Case {
        int state, stopCode;
        const char* text;
    } const cases[] = {
        {0, 0, "Creating disk image Disk 1 starting..."},
        {1, 0, "Creating disk image Disk 1 in progress..."},
        {2, 0, "Creating disk image Disk 1 finalizing..."},
        {3, 0, "Creating disk image Disk 1 has been completed."},
        {3, 2, "Creating disk image Disk 1 has been canceled by user."},
        {3, 1, "Creating disk image Disk 1 has been terminated."},
    };
    for (const Case& c : cases) {
        event.state = c.state;
        event.stopCode = c.stopCode;
        EXPECT_EQ(Texts::progressStateText(event), QLatin1String(c.text));
    }
    EXPECT_EQ(Texts::eventStatusText(event), QStringLiteral("Creating disk image..."));
    for (int kind : {0, 3, 5, 12, 16}) {
        event.processKind = kind;
        EXPECT_EQ(Texts::progressStateText(event), Texts::operationName(kind)) << kind;
    }
    event.processKind = 7;
    event.target = nullptr;
    event.state = 1;
    EXPECT_EQ(Texts::progressStateText(event), QStringLiteral("Scanning volume  in progress..."));

    event.position = 2048;
    event.total = 4096;
    const std::pair<int, const char*> units[] = {{1, "bytes"}, {2, "sectors"}, {3, "clusters"}, {4, "entries"},
                                                 {5, "MFT records"}, {9, "?"}};
    for (const auto& [unit, word] : units) {
        event.unit = unit;
        EXPECT_EQ(Texts::progressCountText(event), QStringLiteral("Scanning %1 2048 of 4096").arg(QLatin1String(word)));
    }
}

}
