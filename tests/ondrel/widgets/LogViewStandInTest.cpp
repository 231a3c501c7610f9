/*
 * Logs entries through ApplicationLog and checks what an open LogView then shows. The helpers find
 * the view's tree by object name and read column 0 of its model. Both tests use the same log, so
 * they check the top rows or a change in row count, not an absolute total.
 */
#include "standins/Views.h"

#include "ApplicationLog.h"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTreeView>

#include <stdexcept>

namespace {

QTreeView* treeOf(const LogView& view)
{
    // The tree is a child of the view, so the returned pointer must not outlive it.
    auto* tree = view.findChild<QTreeView*>(QStringLiteral("treeLog"));
    if (!tree || !tree->model())
        throw std::runtime_error("the log view shows no list");
    return tree;
}

QString shownText(const LogView& view, int row)
{
    // An invalid index yields an empty string, so a missing row fails the text comparison.
    return treeOf(view)->model()->index(row, 0).data().toString();
}

}

// Entries logged while the view is open appear on top with their time, text
// and severity icon; entries the log refuses never reach the view.
TEST(LogViewStandIn, ListsEntriesAsTheyArriveNewestOnTopAndInSight)
{
    ApplicationLog* log = ApplicationLog::instance();
    ASSERT_NE(log, nullptr);
    LogView view(QStringLiteral("view-log"), 0, 0x8D70, 0x8040);
    // Turns a missing list into a test failure before the unguarded call below.
    ASSERT_NO_THROW(treeOf(view));
    QTreeView* tree = treeOf(view);
    EXPECT_EQ(tree->editTriggers(), QAbstractItemView::NoEditTriggers);
    const int before = tree->model()->rowCount();

    ApplicationLog::log(QStringLiteral("Disk 1 could not be read"), quint32(LogEntryAttr::Error));
    ApplicationLog::log(QStringLiteral("debug detail"), 0, 0x8000);
    ApplicationLog::log(QStringLiteral("Disk 2 opened"), quint32(LogEntryAttr::Information));
    // Three calls add two rows: Disk 2 lands in row 0 and pushes Disk 1 to row 1.
    ASSERT_EQ(tree->model()->rowCount(), before + 2) << "the debug entry is dropped by the log";
    EXPECT_TRUE(shownText(view, 0).endsWith(QStringLiteral(" Disk 2 opened"))) << shownText(view, 0).toStdString();
    EXPECT_TRUE(shownText(view, 0).startsWith(ApplicationLog::timeText(log->topLevelAt(0)->time())));
    EXPECT_TRUE(shownText(view, 1).endsWith(QStringLiteral("Disk 1 could not be read")));
    for (int row : {0, 1})
        EXPECT_FALSE(tree->model()->index(row, 0).data(Qt::DecorationRole).isNull()) << row;

    // Scrolled away from the top, a new entry brings it back in sight.
    for (int i = 0; i < 100; ++i)
        ApplicationLog::log(QStringLiteral("filler %1").arg(i), 0);
    view.resize(400, 200);
    view.show();
    tree->scrollToBottom();
    // Without a scrolled list, the zero expected below would prove nothing.
    ASSERT_GT(tree->verticalScrollBar()->value(), 0);
    ApplicationLog::log(QStringLiteral("Newest"), 0);
    EXPECT_EQ(tree->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(shownText(view, 0).endsWith(QStringLiteral("Newest")));
}

// A task without a target disk reports its end only by updating its entry.
TEST(LogViewStandIn, ShowsATasksEndLine)
{
    LogView view(QStringLiteral("view-log"), 0, 0x8D70, 0x8040);
    ASSERT_NO_THROW(treeOf(view));
    LogEntry* entry = ApplicationLog::log(QStringLiteral("Verify Disk Image"), quint32(LogEntryAttr::Information));
    ASSERT_NE(entry, nullptr);
    // Nothing new is logged here, so row 0 has to pick up the changed text of the existing entry.
    entry->update(QStringLiteral("Verify Disk Image - completed successfully"), quint32(LogEntryAttr::Success));
    EXPECT_TRUE(shownText(view, 0).endsWith(QStringLiteral("Verify Disk Image - completed successfully")))
        << shownText(view, 0).toStdString();
}
