/*
 * Answers questions about a file extension from a cache, asking the system's provider the first
 * time a key comes up. Every typed query goes through lookUp, which stores the answer under the
 * mutex and, for type() alone, goes on to linkApplication to find the opening program. Types and
 * programs point at each other, so forget drops both together and keeps just the placeholder.
 */
#include "FileTypeRegistry.h"

#include "platform/FileServices.h"

#include <QObject>

// Stands outside the unnamed namespace because the registry's friend declaration names this global
// struct, which is what lets it call the private constructor.
struct RegistryHolder {
    FileTypeRegistry* registry = new FileTypeRegistry;
    bool gone = false;
    ~RegistryHolder()
    {
        delete registry;
        registry = nullptr;
        gone = true;
    }
};

namespace {
RegistryHolder& holder()
{
    static RegistryHolder one;
    return one;
}

bool isRegistryKey(const QString& key)
{
    // ".pdf" passes; ".", "!empty" and ".PDF" do not and are never cached.
    return key.size() > 1 && key.startsWith(QLatin1Char('.')) && key == key.toLower();
}
}

FileTypeRegistry::FileTypeRegistry() : m_placeholder(new ShellApplication)
{
    m_placeholder->name = QObject::tr("Unkown Application");
    m_applications.insert(m_placeholder->name.toLower(), m_placeholder);
}

FileTypeRegistry::~FileTypeRegistry()
{
    forget();
    delete m_placeholder;
}

// Deletes the records that type() and application() handed out, so such pointers must not be kept
// across it. It takes no lock itself: clear() holds the mutex around it.
void FileTypeRegistry::forget()
{
    qDeleteAll(m_types);
    m_types.clear();
    m_linked.clear();
    for (ShellApplication* application : qAsConst(m_applications))
        if (application != m_placeholder)
            delete application;
    m_applications.clear();
    m_placeholder->types.clear();
    m_applications.insert(m_placeholder->name.toLower(), m_placeholder);
}

FileTypeRegistry* FileTypeRegistry::instance()
{
    return holder().registry;
}

void FileTypeRegistry::clear()
{
    if (FileTypeRegistry* registry = instance()) {
        QMutexLocker lock(&registry->m_mutex);
        registry->forget();
    }
}

// The system's database is asked once per key; views ask from the user
// interface and from population threads.
const ShellFileType* FileTypeRegistry::lookUp(const QString& key, bool withApplication)
{
    if (!isRegistryKey(key))
        return nullptr;
    QMutexLocker lock(&m_mutex);
    auto known = m_types.find(key);
    if (known == m_types.end()) {
        const NodesPlatform::IFileTypeProvider& provider = NodesPlatform::fileTypeProvider();
        const QString name = provider.typeName(key.mid(1));
        ShellFileType* type = nullptr;
        if (!name.isEmpty()) {
            type = new ShellFileType{name, provider.icon(key.mid(1)), m_placeholder};
            m_placeholder->types.insert(key, type);
        }
        // A null is stored too, so an unknown extension is not asked for again.
        known = m_types.insert(key, type);
    }
    if (withApplication && !m_linked.contains(key)) {
        // Marked before asking, so a type without an opener is asked once as well.
        m_linked.insert(key);
        *known = linkApplication(key, *known);
    }
    return *known;
}

// Moves the type from the placeholder to the program that opens it; a type
// known only by its program is named after its extension.
ShellFileType* FileTypeRegistry::linkApplication(const QString& key, ShellFileType* type)
{
    const NodesPlatform::FileTypeApplication opener = NodesPlatform::fileTypeProvider().application(key.mid(1));
    if (opener.name.isEmpty())
        return type;
    // For ".xyz" the name becomes ".XYZ File", and later typeName calls return it too.
    if (!type)
        type = new ShellFileType{QObject::tr("%1 File").arg(key.toUpper()), QIcon(), m_placeholder};
    ShellApplication*& application = m_applications[opener.name.toLower()];
    if (!application)
        application = new ShellApplication{opener.name, opener.icon, {}};
    // Removal comes before insertion: if the opener's name matches the placeholder's, both are one
    // record and the key must remain in it.
    m_placeholder->types.remove(key);
    type->application = application;
    application->types.insert(key, type);
    if (type->icon.isNull())
        type->icon = application->icon;
    return type;
}

const ShellFileType* FileTypeRegistry::type(const QString& key) { return lookUp(key, true); }

const ShellApplication* FileTypeRegistry::application(const QString& key)
{
    QMutexLocker lock(&m_mutex);
    return m_applications.value(key);
}

QString FileTypeRegistry::typeName(const QString& key)
{
    const ShellFileType* type = lookUp(key, false);
    return type ? type->typeName : QString();
}

QIcon FileTypeRegistry::icon(const QString& key)
{
    const ShellFileType* type = lookUp(key, false);
    return type ? type->icon : QIcon();
}
