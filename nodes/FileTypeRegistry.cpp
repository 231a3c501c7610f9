#include "FileTypeRegistry.h"

#include "platform/FileServices.h"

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
    return key.size() > 1 && key.startsWith(QLatin1Char('.')) && key == key.toLower();
}
}

FileTypeRegistry::~FileTypeRegistry()
{
    qDeleteAll(m_types);
}

FileTypeRegistry* FileTypeRegistry::instance()
{
    return holder().registry;
}

void FileTypeRegistry::clear()
{
    if (FileTypeRegistry* registry = instance()) {
        QMutexLocker lock(&registry->m_mutex);
        qDeleteAll(registry->m_types);
        registry->m_types.clear();
    }
}

// The system's database is asked once per key; views ask from the user
// interface and from population threads.
const ShellFileType* FileTypeRegistry::lookUp(const QString& key)
{
    if (!isRegistryKey(key))
        return nullptr;
    QMutexLocker lock(&m_mutex);
    const auto known = m_types.constFind(key);
    if (known != m_types.constEnd())
        return *known;
    const NodesPlatform::IFileTypeProvider& provider = NodesPlatform::fileTypeProvider();
    const QString extension = key.mid(1);
    const QString name = provider.typeName(extension);
    ShellFileType* type = name.isEmpty() ? nullptr : new ShellFileType{name, provider.icon(extension)};
    m_types.insert(key, type);
    return type;
}

QString FileTypeRegistry::typeName(const QString& key)
{
    const ShellFileType* type = lookUp(key);
    return type ? type->typeName : QString();
}

QIcon FileTypeRegistry::icon(const QString& key)
{
    const ShellFileType* type = lookUp(key);
    return type ? type->icon : QIcon();
}
