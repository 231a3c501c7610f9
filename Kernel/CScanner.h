#pragma once

// The storage kernel's signature scanner. So far only its catalogue form is
// built: the file types it knows and the parsers that read their properties.

#include <QString>

class cScanner {
public:
    virtual ~cScanner() = default;
    // Built-in types and user templates.
    virtual unsigned GetFileTypeCount() const = 0;
    // False for an index out of range; outputs may be null.
    virtual bool GetFileTypeInfo(unsigned index, QString* description, QString* extension, int* group = nullptr,
                                 int* parserId = nullptr) const = 0;
    virtual unsigned GetParserCount() const = 0;
};

class CScanner : public cScanner {
public:
    // A scanner without a device that only serves the catalogue; an empty text
    // gives the built-in types only. The caller deletes it.
    static cScanner* CreateCatalog(const QString& templates);

    unsigned GetFileTypeCount() const override;
    bool GetFileTypeInfo(unsigned index, QString* description, QString* extension, int* group = nullptr,
                         int* parserId = nullptr) const override;
    unsigned GetParserCount() const override;

private:
    CScanner() = default;
};
