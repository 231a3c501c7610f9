#pragma once

// Type names and icons of file extensions, as the system's file-type database
// gives them, kept for the whole run. Keys are the extension with its dot in
// lower case (".pdf"); files without an extension ("!empty") have no type.

#include <QHash>
#include <QIcon>
#include <QMutex>
#include <QString>

struct ShellFileType {
    QString typeName;
    QIcon icon;
};

class FileTypeRegistry {
public:
    // The one registry; null once the program's final destruction has begun.
    static FileTypeRegistry* instance();
    // Forgets the answers, for tests that swap the system's file-type database.
    static void clear();

    // The type's name, or a null text when the key is not a known type.
    QString typeName(const QString& key);
    QIcon icon(const QString& key);

private:
    FileTypeRegistry() = default;
    const ShellFileType* lookUp(const QString& key);

    QMutex m_mutex;
    // A known key maps to its record, an unknown one to null.
    QHash<QString, ShellFileType*> m_types;

    friend struct RegistryHolder;
public:
    ~FileTypeRegistry();
};
