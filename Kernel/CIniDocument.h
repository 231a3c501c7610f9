#pragma once

// Small editor for ini-style text (boot.ini, image descriptors, file-type
// templates). The document is the file's list of lines, so a rewrite changes
// only the lines it touches: comments, blank lines, order and the spacing
// around "=" of every other line stay as they were.
//
// Lookups leave their result in the object (found section and line) for the
// editing operations: one document serves one thread at a time.

#include <QString>
#include <QStringList>
#include <QVector>

class cKernelRoot;

class CIniDocument {
public:
    CIniDocument() = default;
    // Parses text; a rejected text leaves the document empty.
    explicit CIniDocument(const QString& text);

    // Fills an empty document. Empty text and text with control characters
    // other than tab and line feed are rejected.
    bool Parse(const QString& text);
    // Empties the document and parses a file of 1 to 65535 bytes (kernel code page).
    bool Load(cKernelRoot* root, const QString& path);
    // Writes the lines, each ended by "\r\n", to a new or truncated file. A
    // failed save deletes what it wrote.
    bool Save(cKernelRoot* root, const QString& path) const;

    // The key's value or the empty text; sets the lookup state.
    QString Find(const QString& section, const QString& key);
    int GetSectionCount() const { return m_sections.size(); }
    // Body lines of a section; -1 when it does not exist.
    int GetLineCount(const QString& section);
    bool GetLine(const QString& section, int n, QString* text);
    bool GetKeyValue(const QString& section, int n, QString* key, QString* value);
    bool SetLine(const QString& section, int n, const QString& text);
    void SetValue(const QString& section, const QString& key, const QString& value);
    void SetNumber(const QString& section, const QString& key, quint64 number);
    // Drops comment and blank lines.
    void RemoveComments();

    const QStringList& GetLines() const { return m_lines; }
    // Index in the lines of the key line found by the latest lookup, -1 when none.
    int GetFoundLine() const { return m_foundLine; }

private:
    void Clear();
    void IndexSections();
    // First and end line of the body of section index s.
    int BodyStart(int s) const { return m_sections[s] + 1; }
    int BodyEnd(int s) const;
    // Line index of the n-th body line of a section, -1 when there is none.
    int BodyLine(const QString& section, int n);

    QStringList m_lines;
    QVector<int> m_sections;
    int m_foundSection = -1;
    int m_foundLine = -1;
};
