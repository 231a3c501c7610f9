// Overwriting clusters with a wipe pattern: whole clusters, or the tail of a
// cluster whose first bytes still belong to a file.

#include "CVolumeNTFS.h"

#include "CProcess.h"
#include "KernelEvents.h"

#include <cstring>

int CVolumeNTFS::AskAboutSectors(CProcess* job, int code, quint64 sector, quint32 count, int error, bool* ignoreAll)
{
    // Nobody to ask: a failed transfer stops the wipe.
    if (!job)
        return Abort;
    const int answer =
        job->SendActionEvent(code, this, sector, int(count), GetDisplayName(), error, ignoreAll && *ignoreAll,
                             Abort | Retry | Ignore | IgnoreAll);
    if (answer == IgnoreAll && ignoreAll)
        *ignoreAll = true;
    return answer;
}

bool CVolumeNTFS::FillClusters(CProcess* job, char* scratch, const char* pattern, quint64 first, quint64 offset,
                               quint64 count, bool* ignoreReads, bool* ignoreWrites)
{
    const quint32 clusterBytes = GetClusterSize();
    if (!pattern || clusterBytes == 0 || offset / clusterBytes >= count)
        return true;
    quint64 cluster = first + offset / clusterBytes;
    quint64 left = count - offset / clusterBytes;
    const quint32 within = quint32(offset % clusterBytes);
    const quint32 sectors = 1u << m_clusterShift;

    // Each transfer is retried while the user asks; Ignore ends the fill as done.
    enum class Outcome { Done, Skipped, Failed };
    auto transfer = [&](bool read, char* buffer) {
        const quint64 sector = ClusterToSector(cluster);
        for (;;) {
            int error = 0;
            if (read ? ReadSectors(sector, sectors, buffer, &error) : WriteSectors(sector, sectors, buffer, &error))
                return Outcome::Done;
            const int answer = AskAboutSectors(job, read ? SectorReadError : SectorWriteError, sector, sectors,
                                               error, read ? ignoreReads : ignoreWrites);
            if (answer == Retry)
                continue;
            return answer == Abort ? Outcome::Failed : Outcome::Skipped;
        }
    };

    if (within) {
        if (!scratch)
            return false;
        Outcome done = transfer(true, scratch);
        if (done != Outcome::Done)
            return done == Outcome::Skipped;
        memcpy(scratch + within, pattern, clusterBytes - within);
        done = transfer(false, scratch);
        if (done != Outcome::Done)
            return done == Outcome::Skipped;
        ++cluster;
        --left;
    }
    for (; left; --left, ++cluster) {
        const Outcome done = transfer(false, const_cast<char*>(pattern));
        if (done != Outcome::Done)
            return done == Outcome::Skipped;
    }
    return true;
}
