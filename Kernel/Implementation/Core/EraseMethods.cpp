/*
 * Looks up overwrite methods in a table built once from fixed rows, and fills buffers with a
 * repeated pattern or cheap pseudo-random bytes. The table is constant after start-up, so lookups
 * need no lock and the pointers they return stay valid. The filler keeps one generator state for
 * the whole process, which continues from call to call and seeds itself from the clock when it is
 * 0.
 */
#include "EraseMethods.h"

#include <QHash>
#include <QTime>

#include <atomic>
#include <cstring>

namespace {

QHash<int, EraseMethod> BuildEraseMethods()
{
    // A row's position is its method id, so a row inserted in the middle would renumber those
    // after it, including the one clearId points at.
    struct Row {
        const char* name;
        quint8 passes;
        quint8 flag;
    };
    // Indexed by id.
    static const Row rows[] = {
        {"One Pass Zeros", 1, 0},
        {"One Pass Random", 1, 0},
        {"US DoD 5220.22-M", 3, 1},
        {"US DoD 5220.22-M (ECE)", 7, 1},
        {"Canadian OPS-II", 7, 1},
        {"British HMG IS5 Baseline", 1, 1},
        {"British HMG IS5 Enhanced", 3, 1},
        {"Russian GOST p50739-95", 2, 1},
        {"US Army AR380-19", 3, 1},
        {"US Air Force 5020", 3, 1},
        {"Navso P-5329-26 (RL)", 3, 1},
        {"Navso P-5329-26 (MFM)", 3, 1},
        {"NCSC-TG-025", 3, 1},
        {"NSA 130-2", 2, 1},
        {"German VSITR", 7, 1},
        {"Bruce Schneier", 7, 1},
        {"Peter Gutmann", 35, 1},
        {"User Defined", 0, 0},
        {"NIST 800-88 (One Pass Zeros)", 1, 0},
        {"NIST 800-88 (One Pass Random)", 1, 0},
        {"NIST 800-88 (Three Passes)", 3, 0},
        {"Canadian CSEC ITSG-06", 3, 1},
        {"US DoE M205.1-2", 3, 1},
        {"Australian ISM-6.2.93", 1, 1},
        {"NIST 800-88 rev.1 (One Pass Zeros)", 1, 0},
        {"NIST 800-88 rev.1 (One Pass Random)", 1, 0},
        {"NIST 800-88 rev.1 (Three Passes)", 3, 0},
        {"IEEE Std 2883-2022 Clear", 2, 1},
    };
    const int clearId = 27;

    QHash<int, EraseMethod> table;
    for (int id = 0; id < int(sizeof(rows) / sizeof(rows[0])); ++id) {
        const Row& row = rows[id];
        EraseMethod method{id, QString::fromLatin1(row.name), row.passes, row.flag, {0, 0, 100}};
        if (row.flag == 1) {
            // Rows with flag 1 get options {100, 10, 100}, or {5, 5, 100} for id 27; the others
            // keep {0, 0, 100}.
            method.options[0] = id == clearId ? 5 : 100;
            method.options[1] = id == clearId ? 5 : 10;
        }
        table.insert(id, method);
    }
    return table;
}

// Filled before main() runs; only read afterwards.
const QHash<int, EraseMethod> s_eraseMethods = BuildEraseMethods();

// Shared by every caller without a lock: concurrent callers may draw the same
// values, which is harmless for filler (atomic only to keep the access defined).
std::atomic<quint32> s_fillState{0};

// Packs the time with the milliseconds in the highest place, so that seeds differ most between
// close calls. 12:34:56.789 gives ((789 * 64 + 56) * 64 + 34) * 32 + 12 = 103531596.
quint32 SeedFromTimeOfDay()
{
    const QTime now = QTime::currentTime();
    quint32 state = quint32(now.msec()) * 64;
    state = (state + quint32(now.second())) * 64;
    state = (state + quint32(now.minute())) * 32;
    return state + quint32(now.hour());
}

}

const EraseMethod* FindEraseMethod(int id)
{
    auto it = s_eraseMethods.constFind(id);
    return it == s_eraseMethods.constEnd() ? nullptr : &it.value();
}

// Returns 0 both for an unknown id and for the user-defined method, id 17; only the name, empty
// for an unknown id, tells them apart.
int GetEraseMethod(int id, QString* name, quint8* flag)
{
    if (name)
        name->clear();
    if (flag)
        *flag = 0;
    const EraseMethod* method = FindEraseMethod(id);
    if (!method)
        return 0;
    if (name)
        *name = method->name;
    if (flag)
        *flag = method->flag;
    return method->passes;
}

void FillBuffer(void* destination, quint32 length, const void* pattern, int patternLength)
{
    if (length == 0)
        return;
    quint8* out = static_cast<quint8*>(destination);

    if (pattern && patternLength > 0) {
        const quint32 size = quint32(patternLength);
        // The last copy is cut to what remains: a 4-byte pattern over 10 bytes is copied as 4, 4
        // and 2.
        for (quint32 done = 0; done < length; done += size)
            std::memcpy(out + done, pattern, qMin(size, length - done));
        return;
    }

    for (quint32 done = 0; done < length; done += 4) {
        quint32 state = s_fillState.load(std::memory_order_relaxed);
        if (state == 0)
            state = SeedFromTimeOfDay();
        // A linear congruential step, wrapping at 32 bits. State 1 becomes 2745024 (0x0029E2C0),
        // stored low byte first as C0 E2 29 00. A length of 6 takes two steps and drops the last
        // two bytes of the second.
        state = state * 214013u + 2531011u;
        s_fillState.store(state, std::memory_order_relaxed);
        const quint8 chunk[4] = {quint8(state), quint8(state >> 8), quint8(state >> 16), quint8(state >> 24)};
        std::memcpy(out + done, chunk, qMin(4u, length - done));
    }
}

quint32 GetFillBufferState()
{
    return s_fillState.load(std::memory_order_relaxed);
}

void SetFillBufferState(quint32 state)
{
    s_fillState.store(state, std::memory_order_relaxed);
}
