#pragma once

// The program's standard icons by kind (disks, partitions, folders, files,
// process states), built once from the compiled-in resources.

#include <QHash>
#include <QIcon>

class ResourceIcons {
public:
    static const ResourceIcons& instance();
    // The empty icon of kind 0 for a kind that is not in the table.
    QIcon icon(quint32 kind) const;
    bool contains(quint32 kind) const { return m_icons.contains(kind); }

private:
    ResourceIcons();
    QHash<quint32, QIcon> m_icons;
};

QIcon resourceIcon(quint32 kind);
