#include "NavigationHistory.h"

#include "EditorCtrl.h"

namespace HexEditor {

void NavigationHistory::push(quint64 offset, int templateType)
{
    if (m_current < m_entries.size() && m_entries.at(m_current).offset == offset)
        return;
    if (m_current < m_entries.size())
        m_entries.resize(m_current + 1);
    while (m_entries.size() > Capacity) {
        m_entries.removeFirst();
        m_current = m_entries.size();
    }
    if (!m_entries.isEmpty() && m_entries.last().offset == offset) {
        m_entries.last().templateType = templateType;
        return;
    }
    m_entries.append({offset, templateType});
    m_current = m_entries.size();
    m_owner->updateActions();
}

void NavigationHistory::back()
{
    if (m_entries.isEmpty())
        return;
    if (m_current >= m_entries.size())
        m_current = m_entries.size() - 1;
    if (m_current > 0)
        --m_current;
    apply();
}

void NavigationHistory::forward()
{
    if (!canGoForward())
        return;
    ++m_current;
    apply();
}

void NavigationHistory::clear()
{
    m_entries.clear();
    m_current = 0;
}

void NavigationHistory::apply()
{
    const Entry entry = m_entries.at(m_current);
    if (entry.templateType != 0) {
        emit m_owner->templateOffsetChanged(entry.offset, true);
        emit m_owner->templateRequest(Templates::Type(entry.templateType));
    } else {
        m_owner->caret.setOffset(entry.offset);
    }
    m_owner->viewport.ensureRowVisible(m_owner->caret.row);
    m_owner->updateActions();
}

}
