#include "tasks/FeatureTaskDlg.h"

#include "FileIcon.h"
#include "SolutionNoteCtrl.h"
#include "tasks/ProcessTag.h"
#include "tasks/ProcessingOptions.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

FeatureTaskDlg::Runner g_runner = nullptr;

constexpr quint16 kHeaderBits = SheetAttr::HeaderIcon | SheetAttr::HeaderTitle | SheetAttr::HeaderDescription;
constexpr quint16 kCheckable = SheetAttr::GroupTitled | SheetAttr::GroupCheckable;
const QString kConfirm = QStringLiteral("confirm");
const QString kComplete = QStringLiteral("complete");

// A page before its children.
void collectSteps(const QList<FeatureSheet*>& pages, QVector<SequenceStepInfo>& steps)
{
    for (FeatureSheet* page : pages) {
        if (page->testAny(SheetAttr::TaskStep)) {
            SequenceStepInfo step;
            step.sheet = page;
            step.selectable = true;
            steps.append(step);
        }
        collectSteps(page->childSheets(), steps);
    }
}

QIcon stepIcon(const char* path)
{
    return fileIcon(QString::fromLatin1(path));
}

}

void FeatureTaskDlg::setRunner(Runner runner)
{
    g_runner = runner;
}

int FeatureTaskDlg::run(FeatureTaskDlg& dialog)
{
    return g_runner ? g_runner(dialog) : dialog.exec();
}

FeatureTaskDlg::FeatureTaskDlg(ProcessingOptions& options, quint16 attributes, QWidget* parent)
    : FeatureContainerDlg(attributes, parent), m_options(options)
{
    setObjectName(QStringLiteral("FeatureTaskDlg"));
    setWindowIcon(options.actionIcon());
    setWindowTitle(options.title());
    showTaskHeader();
    pageIndex().path = QStringLiteral("processing");

    m_sheets = options.sheets(FeatureSheetAttr(attributes));
    for (FeatureSheet* page : qAsConst(m_sheets))
        page->setParent(this);
    if (m_sheets.size() == 1)
        m_sheets.first()->setFlag(kHeaderBits, false);

    m_strip = new FeatureSequenceCtrl(steps(), this);
    m_strip->setObjectName(QStringLiteral("sequenceSteps"));
    contentLayout()->insertWidget(0, m_strip);
    adjustSize();
    connect(m_strip, &FeatureSequenceCtrl::stepSelected, this, &FeatureTaskDlg::onStepSelected);
    connect(m_strip, &FeatureSequenceCtrl::stepActivated, this, &FeatureTaskDlg::onStepActivated);
    connect(this, &FeatureTaskDlg::pageModified, m_strip, &FeatureSequenceCtrl::onPageModified);
    // Advanced mode and Restore Defaults change pages without a page telling.
    connect(this, &GenericDlg::completeChanged, m_strip, [this] { m_strip->scene()->update(); });

    addSheets(m_sheets, nullptr);
    note()->setNote(WidgetStatus::Ok, tr("Press <b>%1</b> to begin processing").arg(options.operationsText()));
    preparePages(QString());
    setButtonText(QDialogButtonBox::Ok, options.operationsText());
    showParts();
    // The ready note names the OK button by its text, which has just changed.
    emit completeChanged();
}

QVector<SequenceStepInfo> FeatureTaskDlg::steps() const
{
    QVector<SequenceStepInfo> list;
    SequenceStepInfo start;
    start.name = kConfirm;
    start.icon = stepIcon(":/windows/32/confirm");
    start.title = tr("Start");
    start.text = tr("Show start (this) dialog");
    start.checked = m_options.mask & ProcessingMask::ShowDialog;
    list.append(start);
    collectSteps(m_sheets, list);
    SequenceStepInfo end;
    end.name = kComplete;
    end.icon = stepIcon(":/windows/32/ok");
    end.title = tr("Complete");
    end.text = tr("Show final (complete) dialog");
    end.checked = m_options.mask & ProcessingMask::ShowMessage;
    list.append(end);
    return list;
}

void FeatureTaskDlg::showTaskHeader()
{
    DialogHeaderCtrl* header = dialogHeader();
    header->setHeader(m_options.actionIcon(), QString(), m_options.processTitle());
    applyDropShadow(header, true);
    header->show();
}

void FeatureTaskDlg::showParts()
{
    // The strip shows when there is more than one page to step through; the
    // tree and the page header when there is more than one page to pick.
    m_strip->setVisible(m_strip->items().size() - 2 > 1);
    const bool several = pageTree()->topLevelItemCount() > 1;
    pageTree()->setVisible(several);
    if (!several)
        pageHeader()->hide();
    updatePageMargins();
}

void FeatureTaskDlg::showHeaders(FeatureSheet* page)
{
    FeatureContainerDlg::showHeaders(page);
    // The task's own header stays above every page; a lone page has no header of its own.
    showTaskHeader();
    if (pageTree()->topLevelItemCount() <= 1) {
        pageHeader()->hide();
        updatePageMargins();
    }
}

void FeatureTaskDlg::onPageSelected(bool checked)
{
    FeatureContainerDlg::onPageSelected(checked);
    showParts();
}

void FeatureTaskDlg::addSheet(FeatureSheet* page, QTreeWidgetItem* parent)
{
    FeatureContainerDlg::addSheet(page, parent);
    if (!page)
        return;
    // The strip repaints a page's step when the page changes or is switched.
    // The tree is rebuilt on every switch of advanced mode: one connection each.
    connect(page, &FeatureSheet::completeChanged, this, &FeatureTaskDlg::onPageChanged, Qt::UniqueConnection);
    connect(page, &FeatureSheet::toggled, this, &FeatureTaskDlg::onPageChanged, Qt::UniqueConnection);
}

void FeatureTaskDlg::onPageChanged()
{
    if (auto* page = qobject_cast<FeatureSheet*>(sender()))
        emit pageModified(page);
}

void FeatureTaskDlg::refreshContent()
{
    FeatureContainerDlg::refreshContent();
    showSwitches();
}

void FeatureTaskDlg::showSwitches()
{
    if (!m_strip)
        return;
    m_strip->setStepChecked(kConfirm, m_options.mask & ProcessingMask::ShowDialog);
    m_strip->setStepChecked(kComplete, m_options.mask & ProcessingMask::ShowMessage);
}

void FeatureTaskDlg::storeSwitches()
{
    const SettingsXmlElement own = m_options.settingsElement();
    if (own.isNull())
        return;
    const quint64 stored = own.readUInt64({QStringLiteral("mask"), m_options.mask});
    const quint64 word = (stored & ~ProcessingMask::UserBits) | (m_options.mask & ProcessingMask::UserBits);
    own.writeAttribute(QStringLiteral("mask"), word);
    own.save();
}

void FeatureTaskDlg::onStepActivated(const QString& name)
{
    if (!guard().tryAcquire())
        return;
    QGroupBox* box = nullptr;
    if (name == kConfirm || name == kComplete) {
        m_options.mask ^= name == kConfirm ? ProcessingMask::ShowDialog : ProcessingMask::ShowMessage;
        storeSwitches();
    } else if (FeatureSheet* page = pageIndex().sheet(pageIndex().itemByKey(name))) {
        if (page->testAll(kCheckable))
            box = page->groupBox();
    }
    showSwitches();
    guard().release();
    // Switching a page is a change of the page: the dialog validates it as any other.
    if (box)
        box->setChecked(!box->isChecked());
}

void FeatureTaskDlg::onStepSelected(const QString& name)
{
    moveToSheet(name, QVariant());
}

void FeatureTaskDlg::onCurrentPageItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{
    FeatureContainerDlg::onCurrentPageItemChanged(current, previous);
    if (FeatureSheet* page = currentSheet(); page && m_strip)
        m_strip->selectStep(page->key());
}

PropertyItem* FeatureTaskDlg::properties()
{
    auto* root = new PropertyItem(windowTitle());
    for (FeatureSheet* page : index().sheetsInTreeOrder())
        page->fillProperties(root);
    return root;
}

QSize FeatureTaskDlg::sizeHint() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    if (area.isEmpty())
        return QSize();
    int height = FeatureContainerDlg::sizeHint().height();
    if (height < 0 || height > area.height())
        height = area.height();
    return QSize(qMin(area.width(), int(2.2 * height)), height);
}
