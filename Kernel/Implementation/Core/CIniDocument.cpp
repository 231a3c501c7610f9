#include "CIniDocument.h"

#include "Platform/CPlatformFile.h"
#include "Platform/PlatformServices.h"
#include "cKernelRoot.h"

#include <QByteArray>

namespace {

constexpr quint64 kMaxFileSize = 65535;

bool IsSectionHeader(const QString& line)
{
    const QString trimmed = line.trimmed();
    return !trimmed.isEmpty() && trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'));
}

QString SectionName(const QString& line)
{
    const QString trimmed = line.trimmed();
    return trimmed.mid(1, trimmed.size() - 2).trimmed();
}

bool SameName(const QString& a, const QString& b)
{
    return a.toUpper() == b.toUpper();
}

bool HasRejectedControl(const QString& text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u >= 1 && u <= 31 && u != 9 && u != 10)
            return true;
    }
    return false;
}

} // namespace

CIniDocument::CIniDocument(const QString& text)
{
    Parse(text);
}

void CIniDocument::Clear()
{
    m_lines.clear();
    m_sections.clear();
    m_foundSection = -1;
    m_foundLine = -1;
}

void CIniDocument::IndexSections()
{
    m_sections.clear();
    for (int i = 0; i < m_lines.size(); ++i)
        if (IsSectionHeader(m_lines[i]))
            m_sections.append(i);
}

bool CIniDocument::Parse(const QString& source)
{
    QString text = source;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (text.trimmed().isEmpty() || HasRejectedControl(text))
        return false;
    m_lines = text.split(QLatin1Char('\n'));
    while (!m_lines.isEmpty() && m_lines.last().isEmpty())
        m_lines.removeLast();
    IndexSections();
    return true;
}

bool CIniDocument::Load(cKernelRoot* root, const QString& path)
{
    Clear();
    CPlatformFile file(root, path, PlatformFileFile);
    // Reading never needs write access.
    file.SetWritable(false);
    if (!file.Open(true))
        return false;
    quint64 size = 0;
    if (!file.GetSize(&size) || size < 1 || size > kMaxFileSize) {
        file.Close(false);
        return false;
    }
    QByteArray bytes(int(size), '\0');
    const bool read = file.Read(0, quint32(size), bytes.data());
    if (!file.Close(false) || !read)
        return false;
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return Parse(Platform::DecodeLocal8Bit(bytes));
}

bool CIniDocument::Save(cKernelRoot* root, const QString& path) const
{
    if (m_lines.isEmpty())
        return false;
    const QByteArray bytes = Platform::EncodeLocal8Bit(m_lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n"));
    CPlatformFile file(root, path, PlatformFileFile);
    if (!file.Create())
        return false;
    if (!file.Write(0, quint32(bytes.size()), bytes.constData())) {
        file.Close(true);
        return false;
    }
    if (!file.Close(false)) {
        int error = 0;
        if (root)
            root->RemoveFile(path, &error);
        else
            Platform::GetSystemServices()->DeleteFile(path);
        return false;
    }
    return true;
}

int CIniDocument::BodyEnd(int s) const
{
    return s + 1 < m_sections.size() ? m_sections[s + 1] : m_lines.size();
}

QString CIniDocument::Find(const QString& section, const QString& key)
{
    m_foundSection = -1;
    m_foundLine = -1;
    const QString name = section.trimmed();
    if (name.isEmpty())
        return QString();
    for (int s = 0; s < m_sections.size(); ++s) {
        if (!SameName(SectionName(m_lines[m_sections[s]]), name))
            continue;
        m_foundSection = s;
        const QString wanted = key.trimmed();
        if (wanted.isEmpty())
            return QString();
        for (int i = BodyStart(s); i < BodyEnd(s); ++i) {
            const QString& line = m_lines[i];
            const int equals = line.indexOf(QLatin1Char('='));
            if (equals < 0 || !SameName(line.left(equals).trimmed(), wanted))
                continue;
            m_foundLine = i;
            return line.mid(equals + 1).trimmed();
        }
        return QString();
    }
    return QString();
}

int CIniDocument::GetLineCount(const QString& section)
{
    Find(section, QString());
    if (m_foundSection < 0)
        return -1;
    return BodyEnd(m_foundSection) - BodyStart(m_foundSection);
}

int CIniDocument::BodyLine(const QString& section, int n)
{
    const int count = GetLineCount(section);
    if (count < 0 || n < 0 || n >= count)
        return -1;
    return BodyStart(m_foundSection) + n;
}

bool CIniDocument::GetLine(const QString& section, int n, QString* text)
{
    text->clear();
    const int index = BodyLine(section, n);
    if (index < 0)
        return false;
    *text = m_lines[index];
    return true;
}

bool CIniDocument::GetKeyValue(const QString& section, int n, QString* key, QString* value)
{
    key->clear();
    value->clear();
    const int index = BodyLine(section, n);
    if (index < 0)
        return false;
    const QString line = m_lines[index].trimmed();
    const int equals = line.indexOf(QLatin1Char('='));
    if (equals < 0) {
        *value = line;
        return true;
    }
    *key = line.left(equals).trimmed();
    *value = line.mid(equals + 1).trimmed();
    return true;
}

bool CIniDocument::SetLine(const QString& section, int n, const QString& text)
{
    const int index = BodyLine(section, n);
    if (index < 0)
        return false;
    m_lines[index] = text;
    return true;
}

void CIniDocument::SetValue(const QString& section, const QString& key, const QString& value)
{
    const QString name = section.trimmed();
    if (name.isEmpty())
        return;
    Find(name, key);
    if (m_foundSection < 0) {
        m_lines.append(QLatin1Char('[') + name + QLatin1Char(']'));
        m_sections.append(m_lines.size() - 1);
        m_foundSection = m_sections.size() - 1;
    }
    if (m_foundLine < 0) {
        const int at = BodyEnd(m_foundSection);
        for (int s = m_foundSection + 1; s < m_sections.size(); ++s)
            ++m_sections[s];
        const QString trimmedKey = key.trimmed();
        if (trimmedKey.isEmpty()) {
            m_lines.insert(at, value.trimmed());
            return;
        }
        m_lines.insert(at, trimmedKey + QLatin1Char('='));
        m_foundLine = at;
    }
    QString& line = m_lines[m_foundLine];
    line = line.left(line.indexOf(QLatin1Char('=')) + 1) + value;
}

void CIniDocument::SetNumber(const QString& section, const QString& key, quint64 number)
{
    SetValue(section, key, QString::number(number));
}

void CIniDocument::RemoveComments()
{
    QStringList kept;
    for (const QString& line : qAsConst(m_lines)) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith(QLatin1Char(';')))
            kept.append(line);
    }
    Clear();
    if (!kept.isEmpty())
        Parse(kept.join(QLatin1String("\r\n")));
}
