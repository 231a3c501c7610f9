// The deleted-folder scan of an exFAT volume: every free cluster that reads as
// a folder cluster is a candidate; after the walk each candidate that no entry
// of the tree starts at becomes a virtual folder under "! Lost & Found !", and
// candidates found inside a later one move below it.

#include "CEntryEXFAT.h"
#include "CVolumeEXFAT.h"
#include "KernelEnums.h"
#include "Structures/ExfatDirectory.h"

#include <QSet>
#include <QVector>

namespace {

// Walks the folders below `folder` (reading them on demand) and hands each
// entry that holds clusters to `visit`, until it returns true. A folder met
// twice or nested too deep is not walked again.
template <typename Visit>
bool WalkTree(CEntry* folder, Visit visit)
{
    struct Level {
        CEntry* folder;
        int depth;
    };
    QVector<Level> pending{{folder, 0}};
    QSet<quint32> visited;
    while (!pending.isEmpty()) {
        const Level at = pending.takeLast();
        const int count = at.folder->GetChildCount();
        for (int i = 0; i < count; ++i) {
            auto* child = dynamic_cast<CEntryEXFAT*>(static_cast<CEntry*>(at.folder->GetChild(i)));
            if (!child)
                continue;
            // Metadata held outside the heap (the label's characters, the
            // lost-and-found folder) starts at no cluster.
            const bool clustered = !(child->GetAttributes() & (AttrNotClustered | AttrResident));
            if (clustered && visit(child->GetFirstCluster()))
                return true;
            if ((child->GetAttributes() & AttrDirectory) && at.depth < CVolumeFatFamily::kMaxWalkDepth
                && (!clustered || !visited.contains(child->GetFirstCluster()))) {
                if (clustered)
                    visited.insert(child->GetFirstCluster());
                pending.append({child, at.depth + 1});
            }
        }
    }
    return false;
}

QSet<quint32> ClustersBelow(CEntry* folder)
{
    QSet<quint32> clusters;
    WalkTree(folder, [&clusters](quint32 cluster) {
        clusters.insert(cluster);
        return false;
    });
    return clusters;
}

} // namespace

bool EXFAT_FindClusterInTree(CEntry* folder, quint32 cluster)
{
    return WalkTree(folder, [cluster](quint32 first) { return first == cluster; });
}

quint64 CVolumeEXFAT::ScanBegin(bool full, int* stage, const QByteArray&)
{
    Remount();
    m_scanCluster = m_firstCluster;
    m_foldersFound = m_filesFound = 0;
    m_candidateClusters.clear();
    m_scanBuffer = m_fileSystem == FsExFat ? QByteArray(int(GetClusterSize()), '\0') : QByteArray();
    CountEntries(true, true, &m_foldersFound, &m_filesFound, nullptr);
    if (stage)
        *stage = 3;
    return full && !m_scanBuffer.isEmpty() ? m_freeClusters : 0;
}

bool CVolumeEXFAT::ScanStep(quint64, quint64* advance, quint64* folders, quint64* files, quint64* errorSector,
                            int* errorCount, unsigned* errorCode)
{
    *advance = 1;
    *folders = m_foldersFound;
    *files = m_filesFound;
    *errorSector = 0;
    *errorCount = 0;
    *errorCode = 0;
    if (m_scanBuffer.isEmpty())
        return true;
    // Clusters past the partition's end cannot be read: the walk ends there.
    const quint64 last = LastHeldCluster();
    while (m_scanCluster <= last && !IsClusterFree(m_scanCluster))
        ++m_scanCluster;
    if (m_scanCluster > last)
        return true;
    const quint64 cluster = m_scanCluster++;
    int error = 0;
    if (!ReadCluster(cluster, m_scanBuffer.data(), &error)) {
        *errorSector = ClusterToSector(cluster);
        *errorCount = 1;
        *errorCode = unsigned(error);
        return false;
    }
    if (EXFAT_LooksLikeFolderCluster(reinterpret_cast<const quint8*>(m_scanBuffer.constData()),
                                     unsigned(m_scanBuffer.size() / kExfatRecordSize)))
        m_candidateClusters.append(quint32(cluster));
    return true;
}

CEntryEXFAT* CVolumeEXFAT::LostAndFound()
{
    if (m_lostAndFound)
        return m_lostAndFound;
    const QString name = QStringLiteral("! Lost & Found !");
    auto* folder = new CEntryEXFAT(None, this, nullptr, name.utf16(), kNoCluster, 0, 0, true, kLostFoundAttributes,
                                   kLostFoundState, false);
    // Its state keeps it from reading the disk: it lists only what the scan hangs in it.
    folder->CreateChildList();
    m_rootEntry->InsertChildFirst(folder);
    folder->SetParent(m_rootEntry);
    m_lostAndFound = folder;
    return folder;
}

void CVolumeEXFAT::AddLostFolder(quint32 cluster, QSet<quint32>* inTree)
{
    CEntryEXFAT* lostFound = LostAndFound();
    const QString name = QStringLiteral("Virt_Dir_%1").arg(cluster, 8, 16, QLatin1Char('0'));
    const quint64 size = GetClusterSize();
    auto* folder = new CEntryEXFAT(None, this, lostFound, name.utf16(), cluster, size, size, true,
                                   kLostFolderAttributes, kLostFolderState, true);
    quint64 folders = 0, files = 0;
    folder->CountEntries(true, true, &folders, &files, nullptr);
    m_foldersFound += folders + 1;
    m_filesFound += files;
    const QSet<quint32> below = ClustersBelow(folder);
    inTree->unite(below);
    inTree->insert(cluster);
    // Folders found earlier that lie below the new one go: the new one lists them itself.
    for (int i = 0; i < lostFound->GetChildCount();) {
        auto* earlier = dynamic_cast<CEntryEXFAT*>(static_cast<CEntry*>(lostFound->GetChild(i)));
        if (!earlier || earlier == folder || !below.contains(earlier->GetFirstCluster())) {
            ++i;
            continue;
        }
        lostFound->TakeChild(i);
        earlier->CountEntries(true, true, &folders, &files, nullptr);
        m_foldersFound -= qMin(m_foldersFound, folders + 1);
        m_filesFound -= qMin(m_filesFound, files);
        delete earlier;
    }
}

// Each candidate is looked up in one set of the clusters the tree's entries
// start at, which grows with every folder added.
void CVolumeEXFAT::ScanEnd(quint64, quint64*, quint64)
{
    m_scanBuffer = QByteArray();
    const QVector<quint32> candidates = m_candidateClusters;
    m_candidateClusters.clear();
    if (!m_rootEntry || candidates.isEmpty())
        return;
    QSet<quint32> inTree = ClustersBelow(m_rootEntry);
    for (quint32 cluster : candidates)
        if (!inTree.contains(cluster))
            AddLostFolder(cluster, &inTree);
}
