#pragma once

// The storage kernel's signature scanner: the file types it knows and the
// parsers that read their properties, and a scanner of a device over sector
// ranges that keeps what a device scan finds. The device scan itself is not
// built yet, so a device scanner holds its parameters and has found nothing.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVector>

class CDevice;
class CEntry;
class CVolume;

class cScanner {
public:
    virtual ~cScanner() = default;
    // Built-in types and user templates.
    virtual unsigned GetFileTypeCount() const = 0;
    // False for an index out of range; outputs may be null. speed: how costly
    // the type is to search for, 0 (cheap) to 255.
    virtual bool GetFileTypeInfo(unsigned index, QString* description, QString* extension, int* group = nullptr,
                                 int* parserId = nullptr, quint8* speed = nullptr) const = 0;
    virtual unsigned GetParserCount() const = 0;
    // The groups the types are filed under, in catalogue order.
    virtual unsigned GetGroupCount() const = 0;
    // Empty for a position past the end; types gets the catalogue indices of
    // the group's members and id its group id. Outputs may be null.
    virtual QString GetGroupName(unsigned position, QList<int>* types, int* id) const = 0;

    // The parameters the scanner was made with, ranges in order; outputs may be null.
    virtual void GetScanParameters(QVector<quint64>* starts, QVector<quint64>* sizes, QVector<int>* fileSystems,
                                   QVector<int>* fileTypes, QString* templates, bool* ignoreErrors) const = 0;
    // Sectors scanned so far; the times may be null.
    virtual quint64 GetProgress(QDateTime* started, QDateTime* ended) const = 0;
    virtual unsigned GetFoundFileCount() const = 0;
    // Null for an index out of range; outputs may be null.
    virtual CEntry* GetFoundFile(unsigned index, quint64* firstPosition, int* typeIndex) const = 0;
    virtual unsigned GetFoundVolumeCount() const = 0;
    virtual CVolume* GetFoundVolume(unsigned index) const = 0;
};

class CScanner : public cScanner {
public:
    // A scanner without a device that only serves the catalogue; an empty text
    // gives the built-in types only. The caller deletes it.
    static cScanner* CreateCatalog(const QString& templates);
    // A scanner of the device over the ranges (first sectors and sector
    // counts, paired in order) for the file-system kinds and file types. The
    // caller deletes it; null without a device or with unpaired ranges.
    static cScanner* Create(CDevice* device, const QVector<quint64>& starts, const QVector<quint64>& sizes,
                            const QVector<int>& fileSystems, const QVector<int>& fileTypes, const QString& templates,
                            bool ignoreErrors);

    unsigned GetFileTypeCount() const override;
    bool GetFileTypeInfo(unsigned index, QString* description, QString* extension, int* group = nullptr,
                         int* parserId = nullptr, quint8* speed = nullptr) const override;
    unsigned GetParserCount() const override;
    unsigned GetGroupCount() const override;
    QString GetGroupName(unsigned position, QList<int>* types, int* id) const override;
    void GetScanParameters(QVector<quint64>* starts, QVector<quint64>* sizes, QVector<int>* fileSystems,
                           QVector<int>* fileTypes, QString* templates, bool* ignoreErrors) const override;
    quint64 GetProgress(QDateTime* started, QDateTime* ended) const override;
    unsigned GetFoundFileCount() const override { return 0; }
    CEntry* GetFoundFile(unsigned index, quint64* firstPosition, int* typeIndex) const override;
    unsigned GetFoundVolumeCount() const override { return 0; }
    CVolume* GetFoundVolume(unsigned) const override { return nullptr; }

private:
    CScanner() = default;

    CDevice* m_device = nullptr;
    QVector<quint64> m_starts;
    QVector<quint64> m_sizes;
    QVector<int> m_fileSystems;
    QVector<int> m_fileTypes;
    QString m_templates;
    bool m_ignoreErrors = false;
};
