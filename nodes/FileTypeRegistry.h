#pragma once

// Type names, icons and opening programs of file extensions, as the system's
// file-type database gives them, kept for the whole run. Keys are the
// extension with its dot in lower case (".pdf"); files without an extension
// ("!empty") have no type. Programs are kept by their name in lower case; a
// type no program is associated with belongs to the placeholder program.
// Listing only needs names and icons, so the opening program of a type is
// asked for when its record is (asking may start a system tool).

#include <QHash>
#include <QIcon>
#include <QMutex>
#include <QSet>
#include <QString>

struct ShellApplication;

struct ShellFileType {
    QString typeName;
    QIcon icon;
    ShellApplication* application = nullptr;
};

struct ShellApplication {
    QString name;
    QIcon icon;
    // By extension key; the registry owns the types.
    QHash<QString, ShellFileType*> types;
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
    // The type's record with its program; null when the key is not a known type.
    const ShellFileType* type(const QString& key);
    // By the program's name in lower case, among the programs of the types asked
    // for so far; null when unknown.
    const ShellApplication* application(const QString& key);
    const ShellApplication* placeholder() const { return m_placeholder; }

private:
    FileTypeRegistry();
    const ShellFileType* lookUp(const QString& key, bool withApplication);
    ShellFileType* linkApplication(const QString& key, ShellFileType* type);
    void forget();

    QMutex m_mutex;
    // A known key maps to its record, an unknown one to null.
    QHash<QString, ShellFileType*> m_types;
    QHash<QString, ShellApplication*> m_applications;
    // Keys whose program has been asked for.
    QSet<QString> m_linked;
    ShellApplication* m_placeholder;

    friend struct RegistryHolder;
public:
    ~FileTypeRegistry();
};
