/*
 * Expands a pattern by passing the stored tag values and the caller's arguments to
 * expandTagPattern.
 */
#include "TagPatternExpander.h"

#include "NameTags.h"

QString TagPatternExpander::expand(const QString& pattern, quint16& counter, const QDateTime& when, bool clean) const
{
    return expandTagPattern(m_userTags, pattern, counter, when, clean);
}
