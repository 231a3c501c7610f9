#pragma once

#include <QtGlobal>

#include <iterator>
#include <map>

// Clusters already taken, as intervals [start, end), so that memory follows
// the number of fragments and not the size of the volume. The wipes use it to
// find a cluster owned twice (cross-linked chains) before they write.
class ClusterIntervals {
public:
    // False, taking nothing, when part of the run is taken already.
    bool Take(quint64 start, quint64 count)
    {
        const quint64 end = start + count;
        auto next = m_runs.lower_bound(start);
        if (next != m_runs.end() && next->first < end)
            return false;
        if (next != m_runs.begin()) {
            auto prev = std::prev(next);
            if (prev->second > start)
                return false;
            if (prev->second == start) {
                prev->second = end;
                if (next != m_runs.end() && next->first == end) {
                    prev->second = next->second;
                    m_runs.erase(next);
                }
                return true;
            }
        }
        if (next != m_runs.end() && next->first == end) {
            const quint64 last = next->second;
            m_runs.erase(next);
            m_runs[start] = last;
            return true;
        }
        m_runs[start] = end;
        return true;
    }

private:
    std::map<quint64, quint64> m_runs;
};
