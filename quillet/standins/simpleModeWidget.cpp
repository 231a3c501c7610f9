/*
 * Lays out the drive list, the file types panel and the initially hidden scan page in one row, and
 * shows or stores what jobs report. Percentages and stop codes come in through plain calls: the
 * scan page turns them into label text and a bar value, while simpleModeWidget just keeps those of
 * a recovery for its getters. A click on refresh leaves as a signal, and the drive list's clearing
 * signal hides the Back button.
 */
#include "simpleModeWidget.h"

#include "ShellState.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QThread>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// The macro only marks the text for translation under the context simpleModeWidget. The lookup
// happens later, when tr(kNotYet) sets the tooltip, because no translator is installed yet when
// this constant is initialised.
const char* const kNotYet = QT_TRANSLATE_NOOP("simpleModeWidget", "Scanning is not available in this version.");

// The columns of the found-files view: name, the visible details, the hidden
// ones and the filter column.
constexpr int kViewColumns = 12;

}

// ---- Scan page ----

simpleMode_treeWidget::simpleMode_treeWidget(QWidget* parent)
    : QWidget(parent), m_status(new QLabel(this)), m_timeLeft(new QLabel(this)), m_progress(new QProgressBar(this)),
      m_view(new QTreeView(this)), m_fillThread(new QThread(this))
{
    setObjectName(QStringLiteral("simpleMode_treeWidget"));
    m_status->setObjectName(QStringLiteral("label_7"));
    m_timeLeft->setObjectName(QStringLiteral("label_6"));
    m_progress->setObjectName(QStringLiteral("progressBar"));
    // QProgressBar ignores a value outside its range, so a percent below 0 or above 100 leaves the
    // bar as it was.
    m_progress->setRange(0, 100);
    m_view->setObjectName(QStringLiteral("treeView"));
    // The model has no rows but all its columns, because the header ignores widths and hidden
    // flags for columns that do not exist.
    m_view->setModel(new QStandardItemModel(0, kViewColumns, m_view));

    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(m_status);
    row->addWidget(m_progress, 1);
    row->addWidget(m_timeLeft);
    layout->addLayout(row);
    layout->addWidget(m_view, 1);

    // The defaults come first and stay in force when the saved text is missing or rejected. Column
    // 1 keeps the header's own default width.
    m_view->setColumnWidth(0, 400);
    m_view->setColumnWidth(2, 120);
    m_view->setColumnWidth(3, 160);
    m_view->setColumnWidth(9, 160);
    m_view->setColumnWidth(10, 160);
    m_view->setColumnWidth(11, 10);
    const QStringList saved = shell().columnWidthsText.split(QLatin1Char(','));
    QVector<int> widths;
    for (const QString& text : saved) {
        bool ok = false;
        const int width = text.toInt(&ok);
        if (ok)
            widths.append(width);
    }
    // Both counts are needed, so that the saved widths are taken as a whole or not at all.
    // "400,,120,160,160,160" has six parts but five numbers, and "400,x,80,120,160,160,160" has
    // six numbers but seven parts; either one leaves the defaults in place.
    if (saved.size() == 6 && widths.size() == 6) {
        // The position in the saved text is not the column number: the fifth value goes to column
        // 9, since columns 4 to 8 are hidden below.
        const int columns[] = {0, 1, 2, 3, 9, 10};
        for (int i = 0; i < 6; ++i)
            m_view->setColumnWidth(columns[i], widths[i]);
    }
    for (int column = 4; column <= 8; ++column)
        m_view->setColumnHidden(column, true);
}

void simpleMode_treeWidget::showProgress(int percent, int remainingSeconds)
{
    m_timeLeft->show();
    m_progress->setValue(percent);
    // -1 means that there is no estimate yet. It has to be caught before the divisions, which
    // would make it 0 hours, 0 minutes and -1 seconds.
    if (remainingSeconds == -1) {
        m_timeLeft->setText(tr("Time left: Calculating..."));
        return;
    }
    // 3725 seconds give 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 = 5, shown as 01:02:05. Hours
    // do not wrap at 24, and the two digits are a minimum, so 360000 seconds show as 100:00:00.
    const int hours = remainingSeconds / 3600;
    const int minutes = remainingSeconds / 60 % 60;
    const int seconds = remainingSeconds % 60;
    m_timeLeft->setText(tr("Time left: ") + QStringLiteral("%1:%2:%3")
                                                .arg(hours, 2, 10, QLatin1Char('0'))
                                                .arg(minutes, 2, 10, QLatin1Char('0'))
                                                .arg(seconds, 2, 10, QLatin1Char('0')));
}

void simpleMode_treeWidget::onQuickScanFinished(int stopCode)
{
    // There are just two outcomes here: code 2, which has its own text for the signature search,
    // reads as terminated.
    m_status->setText(stopCode == 1 ? tr("QuickScan finished") : tr("QuickScan terminated"));
}

void simpleMode_treeWidget::onSignatureSearchFinished(int stopCode)
{
    // Codes 1 and 2 have their own texts; any other value, 0 included, reads as terminated.
    m_status->setText(stopCode == 1   ? tr("Searching file signatures finished")
                      : stopCode == 2 ? tr("Searching file signatures stopped")
                                      : tr("Searching file signatures terminated"));
}

void simpleMode_treeWidget::onSignatureFileFound(quint64, int)
{
    // Only the count is kept; the size and the type are not used, and the view gets no row.
    ++m_signatureFiles;
}

QString simpleMode_treeWidget::timeLeftText() const
{
    return m_timeLeft->text();
}

QString simpleMode_treeWidget::statusText() const
{
    // Both jobs write to this one label, so the text is that of whichever ended last, and empty
    // before either has.
    return m_status->text();
}

// ---- Central widget ----

simpleModeWidget::simpleModeWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("simpleModeWidget"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(3);
    layout->setContentsMargins(2, 2, 2, 2);

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Plain);
    layout->addWidget(frame, 1);
    auto* frameLayout = new QVBoxLayout(frame);

    auto* none = new QLabel(frame);
    none->setObjectName(QStringLiteral("label"));
    none->setAlignment(Qt::AlignCenter);
    none->setText(QStringLiteral("<span style=\"font-size:14px; color:#A3A5A7;\"><b>%1</b></span>")
                      .arg(tr(" No Volumes Found")));
    frameLayout->addWidget(none);

    auto* header = new QWidget(frame);
    header->setObjectName(QStringLiteral("widget"));
    auto* headerLayout = new QHBoxLayout(header);
    auto* title = new QLabel(QStringLiteral("<span style=\"font-size:14px; color:#000000;\"><b>%1</b></span>")
                                 .arg(tr("Select a disk to recover lost files from")),
                             header);
    title->setObjectName(QStringLiteral("label_2"));
    auto* refresh = new QPushButton(header);
    refresh->setObjectName(QStringLiteral("pushButton_3"));
    refresh->setFlat(true);
    refresh->setToolTip(tr("Refresh"));
    refresh->setIcon(QIcon(QStringLiteral(":/Quillet_S/Resources/refresh.png")));
    refresh->setIconSize(QSize(24, 24));
    headerLayout->addWidget(title);
    headerLayout->addWidget(refresh);
    headerLayout->addStretch(1);
    frameLayout->addWidget(header);
    // The click is passed straight on as this widget's own signal; reloading the list is left to
    // whoever receives it.
    connect(refresh, &QPushButton::clicked, this, &simpleModeWidget::simpleMode_back_clicked);

    auto* row = new QHBoxLayout;
    auto* scroll = new QScrollArea(frame);
    scroll->setObjectName(QStringLiteral("scrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setMinimumSize(300, 200);
    // Made without a parent because setWidget hands it to the scroll area, which then owns it. As
    // the area is resizable, the container follows its width, and that resize event makes it
    // arrange its tiles anew.
    m_driveList = new volume_Conteiner;
    scroll->setWidget(m_driveList);
    row->addWidget(scroll, 1);

    auto* types = new QWidget(frame);
    types->setObjectName(QStringLiteral("widget_2"));
    types->setMinimumWidth(350);
    auto* typesLayout = new QVBoxLayout(types);
    auto* typesTitle = new QLabel(QStringLiteral("<b>%1</b>").arg(tr("Select specific file types to search for")), types);
    typesTitle->setObjectName(QStringLiteral("label_3"));
    auto* typesNote = new QLabel(tr("The file types come with the search by signatures, which this version does "
                                    "not have yet."),
                                 types);
    typesNote->setWordWrap(true);
    typesLayout->addWidget(typesTitle);
    typesLayout->addWidget(typesNote);
    typesLayout->addStretch(1);
    row->addWidget(types);

    // While hidden, the page takes no room in the row, so the drive list and the types panel share
    // the full width.
    m_scanPage = new simpleMode_treeWidget(frame);
    m_scanPage->hide();
    row->addWidget(m_scanPage, 1);
    frameLayout->addLayout(row, 1);

    auto* bottom = new QHBoxLayout;
    auto* back = new QPushButton(tr("Back"), this);
    back->setObjectName(QStringLiteral("pushButton_2"));
    m_mainButton = new QPushButton(tr("Scan"), this);
    m_mainButton->setObjectName(QStringLiteral("pushButton"));
    // A disabled button emits no clicks but still shows its tooltip, which is how the user learns
    // the reason.
    m_mainButton->setEnabled(false);
    m_mainButton->setToolTip(tr(kNotYet));
    QFont bold = m_mainButton->font();
    bold.setBold(true);
    back->setFont(bold);
    m_mainButton->setFont(bold);
    bottom->addWidget(back);
    bottom->addWidget(m_mainButton);
    bottom->addStretch(1);
    layout->addLayout(bottom);
    connect(m_mainButton, &QPushButton::clicked, this, &simpleModeWidget::on_pushButton_clicked);
    // clearVolumes emits this signal as its last step, so Back disappears each time the list is
    // emptied.
    connect(m_driveList, &volume_Conteiner::vol_list_clear, back, &QWidget::hide);
}

void simpleModeWidget::on_pushButton_clicked()
{
    // Neither Scan nor Recover can be chosen yet: the button and the actions stay disabled.
}

void simpleModeWidget::resetScanPage()
{
    m_mainButton->setText(tr("Scan"));
    m_scanPage->hide();
}

void simpleModeWidget::recoveryProgress(int percent)
{
    // Only stored for recoveryPercent(); the bar of the scan page is not touched.
    m_recoveryPercent = percent;
}

void simpleModeWidget::recoveryFinished(int stopCode)
{
    m_recoveryStopCode = stopCode;
}
