/*
 * Shows a message as a sign and a rich text side by side and hides itself when there is nothing to
 * say. setNote stores its message and passes it on to showNote, so a passing message can replace
 * what is visible while the stored one stays readable. A new message or a new size realigns the
 * sign.
 */
#include "SolutionNoteCtrl.h"

#include "FeatureSheet.h"
#include "FileIcon.h"

#include <QHBoxLayout>
#include <QLabel>

using namespace WidgetStatus;

namespace {
// The sign of the most severe level present.
QString signOf(quint32 flags)
{
    // Most severe first, and the first match wins: Warning and Info together give the warning
    // sign.
    static const struct {
        quint32 level;
        const char* sign;
    } order[] = {{Error, ":/sign/error"}, {Stop, ":/sign/stop"}, {Forbidden, ":/sign/forbidden"},
                 {Warning, ":/sign/warning"}, {Ok, ":/sign/check"}, {Info, ":/sign/info"}};
    for (const auto& entry : order) {
        if (flags & entry.level)
            return QString::fromLatin1(entry.sign);
    }
    return QString();
}
}

SolutionNoteCtrl::SolutionNoteCtrl(QWidget* parent)
    : QWidget(parent), m_signLabel(new QLabel(this)), m_textLabel(new QLabel(this)), m_layout(new QHBoxLayout(this))
{
    setProperty("cssClass", QStringLiteral("widget-status"));
    m_layout->setObjectName(QStringLiteral("horizontalLayout"));
    m_layout->setSpacing(8);
    m_layout->setContentsMargins(0, 2, 0, 2);
    m_signLabel->setObjectName(QStringLiteral("lblSolutionIco"));
    QSizePolicy fixed(QSizePolicy::Fixed, QSizePolicy::Fixed);
    fixed.setVerticalStretch(1);
    m_signLabel->setSizePolicy(fixed);
    m_signLabel->setPixmap(filePixmap(QStringLiteral(":/sign/info")));
    m_textLabel->setObjectName(QStringLiteral("lblSolution"));
    m_textLabel->setTextFormat(Qt::RichText);
    m_textLabel->setWordWrap(true);
    m_layout->addWidget(m_signLabel, 0, Qt::AlignVCenter);
    m_layout->addWidget(m_textLabel, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    hide();
}

void SolutionNoteCtrl::setNote(quint32 flags, const QString& text)
{
    m_noteFlags = flags;
    m_noteText = text;
    showNote(flags, text);
}

void SolutionNoteCtrl::showNote(quint32 flags, const QString& text)
{
    m_shownFlags = flags;
    m_sign = signOf(flags);
    m_signLabel->setPixmap(m_sign.isEmpty() ? QPixmap() : filePixmap(m_sign));
    m_textLabel->setText(text);
    // The second case compares for equality, so Ok combined with another bit still needs a text.
    setVisible((flags != 0 && !text.isEmpty()) || (!m_textRequired && flags == Ok));
    alignSign();
}

QString SolutionNoteCtrl::text() const
{
    return m_textLabel->text();
}

Qt::Alignment SolutionNoteCtrl::signAlignment() const
{
    const int signHeight = m_signLabel->pixmap(Qt::ReturnByValue).height();
    // Before the first layout the label may have no width; its size hint stands in.
    const int width = m_textLabel->width() > 0 ? m_textLabel->width() : m_textLabel->sizeHint().width();
    const int textHeight = m_textLabel->heightForWidth(width);
    // With a sign 16 high, a text of 32 is still centred and one of 33 puts the sign at the top.
    return 2 * signHeight < textHeight ? Qt::AlignTop : Qt::AlignVCenter;
}

void SolutionNoteCtrl::alignSign()
{
    m_layout->setAlignment(m_signLabel, signAlignment());
}

void SolutionNoteCtrl::resizeEvent(QResizeEvent* event)
{
    // A new width rewraps the text and changes its height, so the alignment is worked out again.
    QWidget::resizeEvent(event);
    alignSign();
}
