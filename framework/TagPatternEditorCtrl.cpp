#include "TagPatternEditorCtrl.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {
QStringList tagsOfGroup(const QString& group)
{
    if (group == QLatin1String("General"))
        return {QStringLiteral("{Sequence #}"), QStringLiteral("{Sequence 0#}"), QStringLiteral("{Sequence 00#}"),
                QStringLiteral("{Sequence 000#}"), QStringLiteral("{UniqueID}")};
    if (group == QLatin1String("Date and Time"))
        return {QStringLiteral("{Date(YYYY-MM-DD)}"), QStringLiteral("{Time(HHmmss)}")};
    return {};
}
}

TagPatternEditorCtrl::TagPatternEditorCtrl(QWidget* parent)
    : QWidget(parent), m_label(new QLabel(this)), m_editor(new QPlainTextEdit(this)), m_selector(new QComboBox(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_label);
    layout->addWidget(m_editor);
    layout->addWidget(m_selector);
    m_editor->setMaximumHeight(m_editor->fontMetrics().lineSpacing() * 3);
    m_selector->hide();
    connect(m_editor, &QPlainTextEdit::textChanged, this, &TagPatternEditorCtrl::completeChanged);
    connect(m_selector, QOverload<int>::of(&QComboBox::activated), this, &TagPatternEditorCtrl::insertTag);
}

void TagPatternEditorCtrl::setLabel(const QString& text)
{
    m_label->setText(text);
    m_label->setVisible(!text.isEmpty());
}

QString TagPatternEditorCtrl::label() const
{
    return m_label->text();
}

void TagPatternEditorCtrl::showTagSelector(const QStringList& groups)
{
    m_groups = groups;
    m_selector->clear();
    m_selector->addItem(tr("Insert Name Tag"));
    for (const QString& group : groups)
        m_selector->addItems(tagsOfGroup(group));
    m_selector->setVisible(!groups.isEmpty());
}

QString TagPatternEditorCtrl::pattern() const
{
    return m_editor ? m_editor->toPlainText() : QString();
}

void TagPatternEditorCtrl::setPattern(const QString& pattern)
{
    m_editor->setPlainText(pattern);
}

void TagPatternEditorCtrl::insertTag(int index)
{
    if (index > 0)
        m_editor->insertPlainText(m_selector->itemText(index));
    m_selector->setCurrentIndex(0);
}
