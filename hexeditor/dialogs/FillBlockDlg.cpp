#include "FillBlockDlg.h"

#include "HexLineEditCtrl.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QVBoxLayout>

namespace HexEditor {

namespace {

const char* const RangePlaceholder = "0,000,000,000 - 0,000,000,000, total 100000 bytes";

// One character per byte, as the text field takes them back; control bytes
// show as dots.
QString patternText(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (char byte : bytes)
        text.append(quint8(byte) < 32 ? QChar(QLatin1Char('.')) : QChar(quint8(byte)));
    return text;
}

QFont plainFont(QFont font)
{
    font.setBold(false);
    font.setItalic(false);
    font.setWeight(50);
    font.setKerning(true);
    return font;
}

quint64 lastByteOf(const DiskArea& selection)
{
    if (selection.count == 0)
        return selection.start;
    if (selection.isOpen() || selection.count - 1 > ~quint64(0) - selection.start)
        return ~quint64(0);
    return selection.start + selection.count - 1;
}

}

FillBlockDlg::FillBlockDlg(const DiskArea& selection, const QByteArray& pattern, QWidget* parent)
    : HexDialog(parent)
{
    setObjectName(QStringLiteral("FillBlockDlg"));
    setWindowTitle(tr("Fill Block"));
    resize(580, 179);
    setMinimumWidth(580);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    auto* intro = new QLabel(tr("Overwrite selected data in the following range:"), this);
    intro->setObjectName(QStringLiteral("label_5"));
    column->addWidget(intro);
    m_range = new QLabel(QLatin1String(RangePlaceholder), this);
    m_range->setObjectName(QStringLiteral("rangeLabel"));
    m_range->setFont(plainFont(m_range->font()));
    column->addWidget(m_range);

    auto* grid = new QGridLayout;
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setContentsMargins(0, 9, 0, 0);
    auto* textLabel = new QLabel(tr("Text:"), this);
    textLabel->setObjectName(QStringLiteral("label"));
    grid->addWidget(textLabel, 0, 0);
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("txtAnsi"));
    m_text->setPlaceholderText(tr("Enter a pattern text"));
    grid->addWidget(m_text, 0, 1);
    auto* orLabel = new QLabel(tr("or"), this);
    orLabel->setObjectName(QStringLiteral("label_3"));
    orLabel->setAlignment(Qt::AlignCenter);
    orLabel->setMinimumHeight(12);
    grid->addWidget(orLabel, 1, 1);
    auto* hexLabel = new QLabel(tr("Hex values:"), this);
    hexLabel->setObjectName(QStringLiteral("label_2"));
    grid->addWidget(hexLabel, 2, 0);
    m_hex = new HexLineEditCtrl(this);
    m_hex->setObjectName(QStringLiteral("txtHex"));
    m_hex->setPlaceholderText(tr("Enter pattern hex values"));
    m_hex->setMaxLength(2048);
    grid->addWidget(m_hex, 2, 1);
    column->addLayout(grid);
    m_patternLabel = new QLabel(QLatin1String(RangePlaceholder), this);
    m_patternLabel->setObjectName(QStringLiteral("lblPattern"));
    m_patternLabel->setFont(m_range->font());
    m_patternLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    column->addWidget(m_patternLabel);
    QDialogButtonBox* box = makeButtonBox();
    box->setOrientation(Qt::Horizontal);
    column->addWidget(box);
    setTabOrder(m_text, m_hex);
    setTabOrder(m_hex, box);

    const QLocale locale;
    m_range->setText(tr("From <b>%1</b> to <b>%2</b> [total <b>%3</b> bytes] by pattern provided below:")
                         .arg(locale.toString(qulonglong(selection.start)),
                              locale.toString(qulonglong(lastByteOf(selection))),
                              locale.toString(qulonglong(selection.count))));
    m_range->setProperty("cssClass", QStringLiteral("hint"));
    connect(m_text, &QLineEdit::textEdited, this, &FillBlockDlg::onTextEdited);
    connect(m_hex, &QLineEdit::textEdited, this, &FillBlockDlg::onHexEdited);
    m_hex->setData(pattern.left(MaxPattern));
    m_hex->setMode(1);
    m_text->setText(patternText(m_hex->data()));
    m_text->setMaxLength(MaxPattern);
    m_text->selectAll();
    m_patternLabel->setProperty("cssClass", QStringLiteral("hint"));
    m_patternLabel->setText(tr("Maximum pattern size: %1 bytes").arg(MaxPattern));
    setButtonBox(box);
}

void FillBlockDlg::onTextEdited(const QString& text)
{
    if (!m_fieldGuard.tryAcquire())
        return;
    // Characters outside Latin-1 become '?'.
    m_hex->setData(text.toLatin1());
    showPatternSize();
    m_fieldGuard.release();
    emit completeChanged();
}

void FillBlockDlg::onHexEdited()
{
    if (!m_fieldGuard.tryAcquire())
        return;
    m_text->setText(patternText(m_hex->data()));
    showPatternSize();
    m_fieldGuard.release();
    emit completeChanged();
}

void FillBlockDlg::showPatternSize()
{
    m_patternLabel->setText(tr("Pattern size: %1 bytes [Maximum: %2 bytes]").arg(m_hex->count()).arg(MaxPattern));
}

bool FillBlockDlg::isComplete() const
{
    return m_hex->count() >= 1;
}

QByteArray FillBlockDlg::pattern() const
{
    return m_hex->data();
}

QString FillBlockDlg::helpKey() const
{
    return helpKeyOr(QStringLiteral("ond-edit-block"));
}

int FillBlockDlg::run(const DiskArea& selection, QByteArray& pattern, QWidget* parent)
{
    FillBlockDlg dialog(selection, pattern, parent);
    dialog.setFixedHeight(dialog.sizeHint().height());
    const int result = runDialog(dialog);
    if (result == QDialog::Accepted)
        pattern = dialog.pattern();
    return result;
}

}
