#pragma once

// The file-type catalogue as volumes and entries use it: rows of description,
// extension, group and property parser. This is a small built-in table that
// stands in for the scanner's catalogue until the scanner replaces this file.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

// What the property parsers read the data through.
class FileTypesBase {
public:
    virtual ~FileTypesBase() {}
    virtual bool Read(quint64 offset, quint32 length, char* buffer, bool* failed) = 0;
};

class FileTypes {
public:
    FileTypes();

    unsigned GetFileTypeCount() const;
    // How many property parsers the catalogue offers.
    static unsigned GetParserCount();
    // False for an index outside the table; outputs may be null.
    bool GetFileTypeInfo(unsigned index, QString* description, QString* extension, int* group, int* parserId) const;
};

// Runs the listed property parsers over the data the reader supplies.
void GetFileTypeProperties(quint64 size, FileTypesBase* reader, const QVector<int>& parsers, QStringList* names,
                           QVector<QVariant>* values);
