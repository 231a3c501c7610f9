#include "PathEditCtrl.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

PathEditCtrl::PathEditCtrl(QWidget* parent) : QWidget(parent), m_label(new QLabel(this)), m_edit(new QLineEdit(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_label);
    layout->addWidget(m_edit, 1);
    m_label->setBuddy(m_edit);
    connect(m_edit, &QLineEdit::textChanged, this, &PathEditCtrl::completeChanged);
}

void PathEditCtrl::setLabel(const QString& text)
{
    m_label->setText(text);
}

QString PathEditCtrl::label() const
{
    return m_label->text();
}

QString PathEditCtrl::location() const
{
    return m_edit->text().trimmed();
}

void PathEditCtrl::setLocation(const QString& path)
{
    m_edit->setText(QDir::toNativeSeparators(path));
}
