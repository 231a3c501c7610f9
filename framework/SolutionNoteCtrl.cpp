#include "SolutionNoteCtrl.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {
// The sign of the highest kind present.
QString signOf(quint32 kinds)
{
    static const struct {
        quint32 kind;
        const char* sign;
    } order[] = {{0x200, ":/sign/error"}, {0x100, ":/sign/stop"}, {0x80, ":/sign/forbidden"},
                 {0x40, ":/sign/warning"}, {0x10, ":/sign/ok"},  {0x20, ":/sign/info"}};
    for (const auto& entry : order) {
        if (kinds & entry.kind)
            return QString::fromLatin1(entry.sign);
    }
    return QString();
}
}

SolutionNoteCtrl::SolutionNoteCtrl(QWidget* parent) : QWidget(parent), m_icon(new QLabel(this)), m_text(new QLabel(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_icon);
    layout->addWidget(m_text, 1);
    m_text->setTextFormat(Qt::RichText);
    m_text->setWordWrap(true);
    hide();
}

void SolutionNoteCtrl::showNote(quint32 kinds, const QString& text)
{
    m_kinds = kinds;
    m_sign = signOf(kinds);
    m_icon->setPixmap(m_sign.isEmpty() ? QPixmap() : QPixmap(m_sign));
    m_text->setText(text);
    setVisible(!m_sign.isEmpty() && !text.isEmpty());
}

QString SolutionNoteCtrl::text() const
{
    return m_text->text();
}
