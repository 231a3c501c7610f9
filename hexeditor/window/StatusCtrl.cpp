/*
 * Builds the status strip and turns the editor's signals into rich text for its labels. The
 * constructor creates the widgets once; after that the slots only rewrite texts and show or hide
 * parts. onStateChanged stores the number format, which onCursorMoved and selectionText read when
 * they next run. Worker progress drives the bar and the stop button, whose click leaves the strip
 * as stopProcess.
 */
#include "StatusCtrl.h"

#include "FileIcon.h"
#include "TextFunctions.h"
#include "Themes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

namespace HexEditor {

namespace {
// Gives bare digits without a prefix; the callers' format strings add the 0x.
QString upperHex(quint64 value)
{
    return QString::number(value, 16).toUpper();
}

QString themeColorName(const char* key, const char* builtIn)
{
    // The name is put into a style attribute, so a key the theme lacks must still give a usable
    // colour: the built-in one.
    const QColor color = ThemePalette::current().color(QLatin1String(key));
    return color.isValid() ? color.name() : QLatin1String(builtIn);
}
}

StatusCtrl::StatusCtrl(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("StatusCtrl"));
    resize(983, 22);
    setMaximumHeight(22);
    // Passing this installs the row as the widget's layout, which addLabel later fetches through
    // layout(); it must exist before the first label is added.
    auto* row = new QHBoxLayout(this);
    row->setObjectName(QStringLiteral("horizontalLayout_2"));
    row->setSpacing(8);
    row->setContentsMargins(0, 0, 0, 0);

    auto* worker = new QWidget(this);
    worker->setObjectName(QStringLiteral("widget"));
    worker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* workerRow = new QHBoxLayout(worker);
    workerRow->setObjectName(QStringLiteral("hboxLayout"));
    workerRow->setSpacing(4);
    workerRow->setContentsMargins(4, 0, 4, 0);
    m_stop = new QToolButton(worker);
    m_stop->setObjectName(QStringLiteral("btnStop"));
    m_stop->setIcon(fileIcon(QStringLiteral(":/hexeditor/stop")));
    m_stop->setText(QStringLiteral("..."));
    workerRow->addWidget(m_stop);
    m_progress = new QProgressBar(worker);
    m_progress->setObjectName(QStringLiteral("progressBar"));
    m_progress->setMinimumWidth(300);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(true);
    workerRow->addWidget(m_progress);
    row->addWidget(worker);
    row->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    const Qt::Alignment field = Qt::AlignLeft | Qt::AlignVCenter;
    // The order of these calls is the order of the fields from left to right.
    m_selection = addLabel("lblSelection", 160, field);
    m_sector = addLabel("lblSector", 80, field);
    m_offset = addLabel("lblOffset", 100, field);
    m_line = addLabel("lblLine", 40, field);
    m_column = addLabel("lblCol", 40, field);
    m_format = addLabel("lblOffsetFormat", 30, Qt::AlignCenter);
    m_format->setText(QStringLiteral("HEX"));
    m_editable = addLabel("lblEditable", 100, Qt::Alignment());
    m_editable->setToolTip(
        tr("To change editing mode use <b>Ctrl+Alt+E</b> shortcut of <b>Edit > Allow Edit Content</b> menu command."));
    for (QLabel* label : {m_selection, m_sector, m_offset, m_line, m_column}) {
        label->setProperty("cssClass", QStringLiteral("field"));
        label->clear();
    }
    // Both stay hidden until a worker reports 0 percent.
    m_stop->hide();
    m_progress->hide();
    connect(m_stop, &QToolButton::clicked, this, &StatusCtrl::stopProcess);
}

QLabel* StatusCtrl::addLabel(const char* name, int minimumWidth, Qt::Alignment alignment)
{
    auto* label = new QLabel(this);
    label->setObjectName(QLatin1String(name));
    label->setMinimumWidth(minimumWidth);
    // An empty alignment leaves QLabel's default in place, as for the edit state label.
    if (alignment)
        label->setAlignment(alignment);
    label->setTextFormat(Qt::RichText);
    layout()->addWidget(label);
    return label;
}

// Turns the caret's row and column into a byte offset and a sector. With 16 bytes per line and 512
// per sector, row 40 and column 5 give offset 16 * 40 + 5 = 645 (0x285), sector 1 and the shown
// column 6.
void StatusCtrl::onCursorMoved(Metrics::Caret caret)
{
    // A caret without metrics is read as 16 bytes per line and 512 bytes per sector.
    const quint64 perLine = caret.metrics ? caret.metrics->bytesPerLine : 16;
    const quint32 sectorSize = caret.metrics ? caret.metrics->bytesPerSector() : 512;
    const quint64 offset = perLine * caret.row + caret.column;
    // A sector size of 0 would divide by zero, so it gives sector 0.
    const quint64 sector = sectorSize ? offset / sectorSize : 0;
    m_sector->setText(tr("Sector: <b>%1 (0x%2)</b>").arg(grouped(sector), upperHex(sector)));
    m_offset->setText(tr("Offset: <b>%1 (0x%2)</b>").arg(grouped(offset), upperHex(offset)));
    m_line->setText(tr("Ln: <b>%1</b>").arg(caret.row));
    const quint64 column = quint64(caret.column) + 1;
    m_column->setText(tr("Col: <b>%1</b>").arg(m_hexOffsets ? upperHex(column) : grouped(column)));
}

QString StatusCtrl::selectionText(const DiskArea& selection, quint32 bytesPerSector) const
{
    // Both values must be 0 to count as no selection; a zero count at a later start still gives a
    // text.
    if (selection.start == 0 && selection.count == 0)
        return QString();
    const quint32 bps = bytesPerSector ? bytesPerSector : 512;
    const quint64 last = selection.last();
    const bool aligned = selection.isAligned(bps);
    const QString color = aligned ? themeColorName("node/success", "#008800")
                                  : themeColorName("node/warning", "#E68C00");
    // Everything from the start is shown by name rather than as a huge number.
    const bool everything = selection.start == 0 && selection.isOpen();
    const QString lastText = everything ? QStringLiteral("M") : grouped(last);
    if (m_hexOffsets)
        return tr("Selection: <b style='color: %1;'>%2 (0x%3) - %4 (0x%5) [%6]</b>")
            .arg(color, grouped(selection.start), upperHex(selection.start), lastText, upperHex(last),
                 formatByteSize(selection.count));
    return tr("Selection: <b style='color: %1;'>%2 - %3 [%4]</b>")
        .arg(color, grouped(selection.start), lastText,
             everything ? QStringLiteral("MAS") : formatBytes(selection.count));
}

void StatusCtrl::onSelectionChanged(DiskArea selection, uint bytesPerSector)
{
    const QString text = selectionText(selection, bytesPerSector);
    // The old text and tool tip are cleared along with hiding, so selectionLabel() holds nothing
    // stale.
    if (text.isEmpty()) {
        m_selection->hide();
        m_selection->clear();
        m_selection->setToolTip(QString());
        return;
    }
    m_selection->setText(text);
    m_selection->show();
    // Uses the same fallback of 512 as selectionText, so that the tool tip and the colour of the
    // text agree.
    const bool aligned = selection.isAligned(bytesPerSector ? bytesPerSector : 512);
    m_selection->setToolTip(
        tr("Selection is%1 aligned to sectors boundaries").arg(aligned ? QString() : tr(" <b>not</b>")));
}

void StatusCtrl::onStateChanged(bool isHexOffset, bool isReadOnly, bool isBigEndian)
{
    // Labels filled earlier keep their text; the new format shows with their next signal.
    m_hexOffsets = isHexOffset;
    m_format->setText(QStringLiteral("<b>%1</b>, %2")
                          .arg(isHexOffset ? tr("<b>HEX</b>") : tr("<b>DEC</b>"),
                               isBigEndian ? QStringLiteral("Big Endian") : QStringLiteral("Little Endian")));
    m_format->setToolTip(isHexOffset ? tr("Hexadecimal offset and addressing") : tr("Decimal offset and addressing"));
    m_editable->setText(isReadOnly ? tr(" <b style='color: green;'>Read Only</b> ")
                                   : tr(" <b style='color: red;'>Read/Write</b> "));
    m_editable->setToolTip(tr("<b>%1</b><br/>To change editing mode use <b>Ctrl+Alt+E</b> shortcut of <b>Edit > "
                              "Allow Edit Content</b> menu command.")
                               .arg(isReadOnly ? tr("Read Only mode") : tr("Editing Allowed")));
}

void StatusCtrl::onThreadProgress(int percent)
{
    // Only a report of exactly 0 reveals the bar and the button, so a worker has to start with it;
    // later reports just move the bar.
    if (percent == 0) {
        m_progress->show();
        m_stop->show();
    }
    m_progress->setValue(percent);
}

void StatusCtrl::onThreadFinished(ResultCode, QString)
{
    m_progress->hide();
    m_stop->hide();
}

}
