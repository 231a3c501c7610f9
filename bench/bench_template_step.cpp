// Steps the MBR template down 1,000 records with the templates dock's "Move
// down" command over the first MiB of a raw image opened through the kernel
// as a disk; the dock is shown offscreen and every step is painted before the
// next, in rounds that each start again at the first record. The goal is
// under a second for the 1,000 steps.
//
// The peer is a bare Qt tree (QTreeView over a QStandardItemModel, the stock
// delegate) of the same size, columns, expanded rows and uniform row heights,
// in the same process: at each step it sets the cells whose look changed to
// the texts, fonts and colours our tree shows there and paints them, each
// changed cell on its own as ours does (the stock tree repaints whole rows).
// Its cells are
// read from our model before the clock starts, so it formats nothing; texts
// longer than a cell can show are cut to a start that still overflows it, so
// that it draws the same picture with no work that shows nothing. The two take turns at
// going first; the seconds are medians, with the least and greatest of ours,
// and the ratio is the median of the rounds' ratios.
//   BENCH template-step-1000 seconds=<ours> min=<> max=<> per_step_ms=<> cpu_seconds=<ours>
//         ratio_to_bare_qt_tree=<> bare_qt_tree_s=<> rounds=<> final_offset_ok=<0 or 1>

#include "HexBenchImage.h"
#include "StorageKinds.h"
#include "templates/TemplateTreeCtrl.h"
#include "templates/TemplatesView.h"

#include "Root/CRoot.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QPaintEvent>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {
constexpr int kSteps = 1000;
constexpr quint64 kRecord = 512;
constexpr int kRounds = 5;
// Far more than a 334-pixel cell shows of any text.
constexpr int kShownCharacters = 256;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Cell {
    QString text;
    QVariant font;
    QVariant foreground;
    QVariant alignment;
    bool operator!=(const Cell& other) const
    {
        return text != other.text || font != other.font || foreground != other.foreground
               || alignment != other.alignment;
    }
};

// Every cell of the shown tree, depth first, as the bare tree is to show it.
void readCells(const QAbstractItemModel& model, const QModelIndex& parent, std::vector<Cell>* cells)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        for (int column = 0; column < model.columnCount(parent); ++column) {
            const QModelIndex index = model.index(row, column, parent);
            Cell cell;
            cell.text = index.data(Qt::DisplayRole).toString();
            cell.foreground = index.data(Qt::ForegroundRole);
            cell.alignment = index.data(Qt::TextAlignmentRole);
            cell.font = index.data(Qt::FontRole);
            cell.text.truncate(kShownCharacters);
            cells->push_back(cell);
        }
        readCells(model, model.index(row, 0, parent), cells);
    }
}

// Sets the roles that differ from what the item shows: the model reports
// each as a change, also one that leaves the role empty.
void setCell(QStandardItem* item, const Cell& cell, const Cell* shown)
{
    if (!shown || cell.text != shown->text)
        item->setData(cell.text, Qt::DisplayRole);
    if (!shown || cell.font != shown->font)
        item->setData(cell.font, Qt::FontRole);
    if (!shown || cell.foreground != shown->foreground)
        item->setData(cell.foreground, Qt::ForegroundRole);
    if (!shown || cell.alignment != shown->alignment)
        item->setData(cell.alignment, Qt::TextAlignmentRole);
}

// The bare tree's items in readCells' order, built like the shown tree.
void buildItems(const QAbstractItemModel& model, const QModelIndex& parent, QStandardItem* into,
                std::vector<QStandardItem*>* items)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        QList<QStandardItem*> rowItems;
        for (int column = 0; column < model.columnCount(parent); ++column) {
            auto* item = new QStandardItem;
            item->setEditable(false);
            rowItems << item;
            items->push_back(item);
        }
        into->appendRow(rowItems);
        buildItems(model, model.index(row, 0, parent), rowItems.first(), items);
    }
}

void expandLikeShown(const QTreeView& shown, const QAbstractItemModel& model, QTreeView* bare,
                     const QModelIndex& parent, const QModelIndex& bareParent)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        const QModelIndex bareIndex = bare->model()->index(row, 0, bareParent);
        if (shown.isExpanded(index))
            bare->expand(bareIndex);
        expandLikeShown(shown, model, bare, index, bareIndex);
    }
}

// The stock tree widens an update of several cells to whole rows; like ours,
// this one paints each rectangle of the update on its own, so that both draw
// only the cells that changed.
class BareTree : public QTreeView {
protected:
    void paintEvent(QPaintEvent* event) override
    {
        const QRegion region = event->region();
        if (region.rectCount() <= 1) {
            QTreeView::paintEvent(event);
            return;
        }
        for (const QRect& rect : region) {
            QPaintEvent part(rect);
            QTreeView::paintEvent(&part);
        }
    }
};

struct Timing {
    double seconds = 0;
    double cpuSeconds = 0;
};

template <typename Step>
Timing timeSteps(Step step)
{
    QElapsedTimer timer;
    const std::clock_t cpuStart = std::clock();
    timer.start();
    for (int i = 1; i <= kSteps; ++i) {
        step(i);
        // Let the tree lay out and paint what each step shows.
        QApplication::processEvents();
    }
    return {double(timer.nsecsElapsed()) / 1e9, double(std::clock() - cpuStart) / CLOCKS_PER_SEC};
}
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("steps.img"));
    if (!dir.isValid() || writeRandomImage(path, 1 << 20, 7).isEmpty()) {
        std::fprintf(stderr, "template-step-1000: cannot write the image in %s\n", qPrintable(dir.path()));
        return 1;
    }
    CRoot* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {path}, DeviceKindFixed, 512, 0, 0);
    if (!device) {
        std::fprintf(stderr, "template-step-1000: the kernel cannot open %s\n", qPrintable(path));
        return 1;
    }
    int status = 0;
    {
        HexEditor::StorageDevice storage(device);
        HexEditor::Templates::View view(&storage);
        view.resize(600, 800);
        view.show();
        view.selector()->selectTemplate(HexEditor::Templates::Mbr);
        QAction* down = view.action(HexEditor::Templates::View::MoveDown);
        QTreeView* tree = view.tree();

        // What the shown tree holds at each step, read before any clock runs.
        std::vector<std::vector<Cell>> steps(kSteps + 1);
        for (int i = 0; i <= kSteps; ++i) {
            view.setTemplateOffset(quint64(i) * kRecord, true);
            readCells(*view.currentModel(), QModelIndex(), &steps[size_t(i)]);
        }
        view.setTemplateOffset(0, true);
        QApplication::processEvents();

        QStandardItemModel bareModel;
        std::vector<QStandardItem*> items;
        buildItems(*view.currentModel(), QModelIndex(), bareModel.invisibleRootItem(), &items);
        for (const std::vector<Cell>& cells : steps) {
            if (cells.size() != items.size()) {
                std::fprintf(stderr, "template-step-1000: the template's rows changed between records\n");
                return 1;
            }
        }
        QStringList titles;
        for (int column = 0; column < view.currentModel()->columnCount(); ++column)
            titles << view.currentModel()->headerData(column, Qt::Horizontal).toString();
        bareModel.setHorizontalHeaderLabels(titles);
        BareTree bare;
        bare.setUniformRowHeights(true);
        bare.setSelectionBehavior(QAbstractItemView::SelectRows);
        bare.setModel(&bareModel);
        bare.resize(tree->size());
        expandLikeShown(*tree, *view.currentModel(), &bare, QModelIndex(), QModelIndex());
        bare.show();
        // The widths once both are laid out, so that neither gets a scroll bar the other lacks.
        QApplication::processEvents();
        for (int column = 0; column < bareModel.columnCount(); ++column)
            bare.setColumnWidth(column, tree->columnWidth(column));
        QApplication::processEvents();
        if (bare.viewport()->size() != tree->viewport()->size()) {
            std::fprintf(stderr, "template-step-1000: the bare tree shows %dx%d pixels, ours %dx%d\n",
                         bare.viewport()->width(), bare.viewport()->height(), tree->viewport()->width(),
                         tree->viewport()->height());
            return 1;
        }

        // Back to the first record from the last.
        bool shownAtLast = false;
        const auto resetBare = [&] {
            for (size_t k = 0; k < items.size(); ++k)
                setCell(items[k], steps[0][k], shownAtLast ? &steps[kSteps][k] : nullptr);
            shownAtLast = true;
            QApplication::processEvents();
        };
        const auto stepBare = [&](int i) {
            const std::vector<Cell>& now = steps[size_t(i)];
            const std::vector<Cell>& before = steps[size_t(i - 1)];
            for (size_t k = 0; k < items.size(); ++k) {
                if (now[k] != before[k])
                    setCell(items[k], now[k], &before[k]);
            }
        };
        const auto stepOurs = [&](int) { down->trigger(); };

        std::vector<double> seconds, cpuSeconds, bareSeconds, ratios;
        bool ok = true;
        // One round each not counted: the glyph caches fill.
        for (int round = -1; round < kRounds; ++round) {
            view.setTemplateOffset(0, true);
            resetBare();
            Timing ours, peer;
            if (round % 2 == 0) {
                ours = timeSteps(stepOurs);
                peer = timeSteps(stepBare);
            } else {
                peer = timeSteps(stepBare);
                ours = timeSteps(stepOurs);
            }
            ok = ok && view.templateOffset(true) == kSteps * kRecord
                 && view.currentModel()->primaryOffset() == kSteps * kRecord;
            if (round < 0)
                continue;
            seconds.push_back(ours.seconds);
            cpuSeconds.push_back(ours.cpuSeconds);
            bareSeconds.push_back(peer.seconds);
            ratios.push_back(ours.seconds / peer.seconds);
        }
        const double wall = median(seconds);
        std::printf("BENCH template-step-1000 seconds=%.4f min=%.4f max=%.4f per_step_ms=%.3f cpu_seconds=%.4f "
                    "ratio_to_bare_qt_tree=%.2f bare_qt_tree_s=%.4f rounds=%d final_offset_ok=%d\n",
                    wall, *std::min_element(seconds.begin(), seconds.end()),
                    *std::max_element(seconds.begin(), seconds.end()), wall * 1000 / kSteps, median(cpuSeconds),
                    median(ratios), median(bareSeconds), kRounds, ok ? 1 : 0);
        if (!ok)
            status = 1;
    }
    root->DeleteIfIdle();
    return status;
}
