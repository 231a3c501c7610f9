#include "CEntryFatFamily.h"

#include "CVolume.h"
#include "Core/cKernelRoot.h"
#include "KernelEnums.h"
#include "Structures/ByteReader.h"
#include "Volumes/CEntryHandle.h"

namespace {

constexpr quint64 kNone = ~quint64(0);

} // namespace

CEntryFatFamily::CEntryFatFamily(quint64 id, CVolume* volume, CEntry* parent, const ushort* name,
                                 quint32 firstCluster, quint64 size, quint32 attributes, quint32 stateFlags)
    : CEntry(id, volume, parent, name, size, attributes, stateFlags, false), m_firstCluster(firstCluster)
{
}

void CEntryFatFamily::Raise(const QString& text)
{
    if (cKernelRoot* root = GetRoot())
        root->SendInternalEvent(text);
}

bool CEntryFatFamily::GetClusterRuns(QVector<quint64>* starts, QVector<quint64>* counts)
{
    starts->clear();
    counts->clear();
    const quint32 attributes = GetAttributes();
    if (attributes & AttrResident)
        return false;
    const quint64 size = GetTotalSize();
    if (size == 0 && HasNoData())
        return true;
    if (!GetVolume())
        return false;
    if (attributes & AttrBySignature)
        return ByteRunsAsClusters(starts, counts);
    if (attributes & AttrNotClustered) {
        if (size) {
            starts->append(m_firstCluster);
            counts->append((size - 1) / GetSectorSize() + 1);
        }
        return true;
    }
    return DataClusterRuns(starts, counts);
}

bool CEntryFatFamily::GetSectorRuns(QVector<quint64>* starts, QVector<quint64>* counts)
{
    starts->clear();
    counts->clear();
    const quint32 attributes = GetAttributes();
    const quint64 size = GetTotalSize();
    if (attributes & AttrResident) {
        starts->append(m_firstCluster);
        counts->append(size);
        return true;
    }
    if (size == 0 && HasNoData())
        return true;
    CVolume* volume = GetVolume();
    if (!volume)
        return false;
    if (attributes & AttrBySignature) {
        if (CEntryHandle* handle = GetCachedHandle())
            handle->GetByteRuns(starts, counts);
        return true;
    }
    if (attributes & AttrNotClustered) {
        if (size) {
            starts->append(quint64(m_firstCluster) << volume->GetSectorShift());
            counts->append(size);
        }
        return true;
    }
    QVector<quint64> clusters, lengths;
    const bool result = GetClusterRuns(&clusters, &lengths);
    const quint64 clusterSize = volume->GetClusterSize();
    // A folder's size may have grown with its chain.
    const quint64 total = GetTotalSize();
    quint64 covered = 0;
    for (int i = 0; i < clusters.size() && covered < total; ++i) {
        const quint64 sector = clusters[i] == kNone ? kNone : volume->ClusterToSector(clusters[i]);
        const quint64 bytes = qMin(lengths[i] * clusterSize, total - covered);
        starts->append(sector == kNone ? kNone : sector << volume->GetSectorShift());
        counts->append(bytes);
        covered += bytes;
    }
    return result;
}

QByteArray CEntryFatFamily::QueryLayout(const QByteArray& request)
{
    CEntry* parent = GetParentEntry();
    if (!parent || parent->GetTotalSize() == 0 || parent->GetTotalSize() > 0xFFFFFFFFu || GetId() > 0xFFFFFFFFu)
        return QByteArray();
    const quint64 from = GetId();
    quint64 to = kNone;
    const int children = parent->GetChildCount();
    for (int i = 0; i < children; ++i) {
        const quint64 id = static_cast<CEntry*>(parent->GetChild(i))->GetId();
        if (id > 0xFFFFFFFFu)
            return QByteArray();
        if (id > from && id < to)
            to = id;
    }
    if (to == kNone) {
        const qint64 end = RecordsEnd(from);
        if (end < 0)
            return QByteArray();
        to = quint64(end);
    }
    QVector<quint64> starts, lengths;
    if (!parent->GetSectorRuns(&starts, &lengths) || starts.isEmpty())
        return QByteArray();
    // The folder's runs cut to [from, to).
    QVector<quint64> cutStarts, cutLengths;
    quint64 pos = 0;
    for (int i = 0; i < starts.size() && pos < to; ++i) {
        const quint64 runEnd = pos + lengths[i];
        if (runEnd > from) {
            const quint64 a = qMax(pos, from);
            const quint64 b = qMin(runEnd, to);
            cutStarts.append(starts[i] == kNone ? kNone : starts[i] + (a - pos));
            cutLengths.append(b - a);
        }
        pos = runEnd;
    }
    if (cutStarts.isEmpty())
        return QByteArray();
    const quint32 asked = request.size() >= 4 ? ByteReader(request).LE32(0) : 0;
    QByteArray reply(32, '\0');
    ByteWriter w(&reply);
    w.PutLE32(0, 3);
    w.PutLE32(4, quint32(cutStarts.size()));
    w.PutLE32(8, asked);
    if (asked < quint32(cutStarts.size())) {
        w.PutLE64(12, cutStarts[int(asked)]);
        w.PutLE64(20, cutLengths[int(asked)]);
        w.PutLE32(28, RecordKind());
    } else {
        w.PutLE64(12, kNone);
        w.PutLE64(20, 0xFFFFFFFFu);
        w.PutLE32(28, quint32(-1));
    }
    return reply;
}

// ---- Chain runs ----

bool FatChainRuns::Contains(quint64 cluster) const
{
    if (m_byStart.empty()) {
        for (int i = 0; i < m_starts.size(); ++i)
            if (m_starts[i] != kNone && cluster >= m_starts[i] && cluster - m_starts[i] < m_counts[i])
                return true;
        return false;
    }
    auto it = m_byStart.upper_bound(cluster);
    if (it == m_byStart.begin())
        return false;
    --it;
    return cluster < it->first + m_counts.at(it->second);
}

void FatChainRuns::Add(quint64 cluster)
{
    if (!m_starts.isEmpty() && m_starts.last() != kNone && m_starts.last() + m_counts.last() == cluster) {
        ++m_counts.last();
        return;
    }
    // A chain of a few runs is searched run by run; past that, through an
    // index by start (a tree node per file showed in a listing's profile).
    if (m_starts.size() == kRunsWithoutIndex)
        for (int i = 0; i < m_starts.size(); ++i)
            if (m_starts[i] != kNone)
                m_byStart[m_starts[i]] = i;
    if (m_starts.size() >= kRunsWithoutIndex)
        m_byStart[cluster] = m_starts.size();
    m_starts.append(cluster);
    m_counts.append(1);
}

void FatChainRuns::AddUnknown(quint64 clusters)
{
    m_starts.append(kNone);
    m_counts.append(clusters);
}

void FatChainRuns::MoveTo(QVector<quint64>* starts, QVector<quint64>* counts)
{
    *starts = m_starts;
    *counts = m_counts;
}
