#include "ZfsPool.h"

#include "cStorage.h"

namespace {

// Child and slot tables come from numbers in the labels: a configuration that
// claims more than this is damaged, not a pool to allocate for.
constexpr quint64 kMaxTableSlots = 4096;

QString ChildPath(int index, const char* field)
{
    return QStringLiteral("vdev_tree->children[%1]->%2").arg(index, 0, 16).arg(QLatin1String(field));
}

// Labels of the disks of one top-level vdev differ only in the disk's own guid.
bool SameGroup(const NvList& a, const NvList& b)
{
    if (a.names.size() != b.names.size())
        return false;
    for (int i = 0; i < a.names.size(); ++i) {
        if (a.names[i] != b.names[i])
            return false;
        if (a.names[i] != QLatin1String("guid") && a.values[i] != b.values[i])
            return false;
    }
    return true;
}

bool IsLog(const ZfsVdev* vdev)
{
    return vdev->label.GetUInt64(QStringLiteral("is_log")) != 0
           || vdev->label.GetUInt64(QStringLiteral("vdev_tree->is_log")) != 0;
}

} // namespace

ZfsPool::~ZfsPool()
{
    QWriteLocker lock(&m_lock);
    Clear();
}

void ZfsPool::Clear()
{
    while (!m_vdevs.isEmpty())
        delete m_vdevs.takeLast();
    m_root = nullptr;
}

void ZfsPool::Assemble()
{
    QWriteLocker lock(&m_lock);
    Clear();

    quint64 version = 0;
    quint64 poolGuid = 0;
    QVector<ZfsVdev*> topLevel;
    QVector<ZfsVdev*> pending;
    for (cStorage* member : members) {
        auto* leaf = new ZfsVdev(member);
        if (version == 0)
            version = leaf->label.GetUInt64(QStringLiteral("version"));
        if (poolGuid == 0)
            poolGuid = leaf->label.GetUInt64(QStringLiteral("pool_guid"));
        const bool hasVersion = leaf->label.names.contains(QStringLiteral("version"));
        if (version == 0 || !hasVersion || leaf->label.GetUInt64(QStringLiteral("version")) != version
            || poolGuid == 0 || leaf->label.GetUInt64(QStringLiteral("pool_guid")) != poolGuid) {
            delete leaf;
            continue;
        }
        m_vdevs.append(leaf);
        if (leaf->label.CountChildren(QStringLiteral("vdev_tree->children")) == 0)
            topLevel.append(leaf);
        else
            pending.append(leaf);
    }

    while (!pending.isEmpty()) {
        const ZfsVdev* model = pending.first();
        const NvList label = model->label;
        const int childCount = label.CountChildren(QStringLiteral("vdev_tree->children"));
        if (quint64(childCount) > kMaxTableSlots)
            return;
        QVector<ZfsVdev*> table(childCount, nullptr);
        for (int at = pending.size() - 1; at >= 0; --at) {
            ZfsVdev* leaf = pending[at];
            if (!SameGroup(leaf->label, label))
                continue;
            pending.remove(at);
            const quint64 guid = leaf->label.GetUInt64(QStringLiteral("guid"));
            for (int i = 0; i < childCount; ++i) {
                if (label.GetUInt64(ChildPath(i, "guid")) != guid)
                    continue;
                const quint64 slot = label.GetUInt64(ChildPath(i, "id"));
                if (slot >= quint64(table.size()))
                    return;
                table[int(slot)] = leaf;
                break;
            }
        }
        auto* inner = new ZfsVdev(label, table);
        m_vdevs.append(inner);
        topLevel.append(inner);
    }

    BuildRoot(topLevel, poolGuid);
}

// The top-level vdevs in the slotTable their ids give; the data vdevs before the
// first empty or log slot become the root's children.
bool ZfsPool::BuildRoot(const QVector<ZfsVdev*>& topLevel, quint64 poolGuid)
{
    if (topLevel.isEmpty())
        return false;
    const quint64 slotCount = topLevel.first()->label.GetUInt64(QStringLiteral("vdev_children"));
    if (slotCount > kMaxTableSlots)
        return false;
    QVector<ZfsVdev*> slotTable(int(slotCount), nullptr);
    for (ZfsVdev* vdev : topLevel) {
        const NvList& label = vdev->label;
        const quint64 id = label.GetUInt64(QStringLiteral("vdev_tree->id"));
        if (label.GetUInt64(QStringLiteral("vdev_tree->guid")) != label.GetUInt64(QStringLiteral("top_guid"))
            || id >= label.GetUInt64(QStringLiteral("vdev_children")) || id >= slotCount)
            return false;
        slotTable[int(id)] = vdev;
    }
    int n = 0;
    while (n < slotTable.size() && slotTable[n] && !IsLog(slotTable[n]))
        ++n;
    if (n == 0)
        return false;

    NvList label = slotTable[0]->label;
    label.SetUInt64(QStringLiteral("top_guid"), poolGuid);
    label.SetUInt64(QStringLiteral("guid"), poolGuid);
    label.SetUInt64(QStringLiteral("vdev_children"), quint64(n));
    label.RemoveTree(QStringLiteral("vdev_tree"));
    label.names.append(QStringLiteral("vdev_tree->type"));
    label.values.append(QStringLiteral("top_level"));
    for (int i = 0; i < n; ++i) {
        label.names.append(ChildPath(i, "id"));
        label.values.append(QVariant::fromValue<quint64>(quint64(i)));
        label.names.append(ChildPath(i, "guid"));
        label.values.append(QVariant::fromValue<quint64>(slotTable[i]->label.GetUInt64(QStringLiteral("guid"))));
    }
    label.RemoveTree(QStringLiteral("features_for_read"));
    m_root = new ZfsVdev(label, slotTable.mid(0, n));
    m_vdevs.append(m_root);
    return true;
}

bool ZfsPool::HasRoot() const
{
    QReadLocker lock(&m_lock);
    return m_root != nullptr;
}

quint64 ZfsPool::GetLayout(QVector<qint64>* metaslabArrays, QVector<qint64>* metaslabShifts) const
{
    QReadLocker lock(&m_lock);
    if (!m_root) {
        if (metaslabArrays)
            metaslabArrays->clear();
        if (metaslabShifts)
            metaslabShifts->clear();
        return 0;
    }
    return m_root->GetLayout(metaslabArrays, metaslabShifts);
}

bool ZfsPool::IsComplete() const
{
    QReadLocker lock(&m_lock);
    return m_root && m_root->IsComplete();
}

QByteArray ZfsPool::Read(quint64 offset, int count) const
{
    QReadLocker lock(&m_lock);
    return m_root ? m_root->Read(offset, count) : QByteArray();
}
