#pragma once

// The file-type catalogue as volumes and entries use it: rows of description,
// extension, group and property parser. This is a small built-in table that
// stands in for the scanner's catalogue until the scanner replaces this file.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <QDateTime>

#include <functional>

// What the property parsers and the signature search read the data through,
// and where the search reports what it found.
class FileTypesBase {
public:
    virtual ~FileTypesBase() {}
    // False: the read failed for good. True with failed set: nothing usable
    // (past the end, or an error the user chose to ignore).
    virtual bool Read(quint64 offset, quint32 length, char* buffer, bool* failed) = 0;
    // runs: null, or a count n followed by n pairs {start sector, bytes}.
    virtual void ReportFile(unsigned typeIndex, quint64 firstSector, quint64 size, const quint64* runs,
                            const QString& name, const QDateTime& created)
    {
        Q_UNUSED(typeIndex);
        Q_UNUSED(firstSector);
        Q_UNUSED(size);
        Q_UNUSED(runs);
        Q_UNUSED(name);
        Q_UNUSED(created);
    }
    virtual bool ReportError(quint64 offset)
    {
        Q_UNUSED(offset);
        return false;
    }
};

// The signature search as the scan jobs drive it: templates once, then one
// begin, then every sector in ascending order.
class FileTypesEngine {
public:
    virtual ~FileTypesEngine() {}
    virtual void LoadTemplates(const QString& text) = 0;
    virtual void BeginScan(FileTypesBase* reader, quint64 sourceBytes, unsigned sectorSize,
                           const QVector<int>& typeIndices) = 0;
    // False: a read failed for good and the scan must end.
    virtual bool ScanSector(quint64 sector, const char* bytes) = 0;
    virtual unsigned GetFileTypeCount() const = 0;
    virtual bool GetFileTypeInfo(unsigned index, QString* description, QString* extension) const = 0;

    // A new engine, or null while the kernel has none.
    using Factory = std::function<FileTypesEngine*()>;
    static FileTypesEngine* Create();
    // Installs a factory (null: none) and returns the previous one.
    static Factory SetFactory(Factory factory);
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
