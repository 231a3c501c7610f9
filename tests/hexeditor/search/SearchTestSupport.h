#pragma once

// Storages of given bytes for the search tests, a reference search written
// apart from the worker (position by position, byte by byte), and a worker
// run that collects what the worker reports.

#include "../MemoryTarget.h"

#include "EditorCtrl.h"
#include "FrameworkTestApplication.h"
#include "Storage.h"
#include "TestUtil.h"
#include "search/SearchThread.h"

#include <QMutex>
#include <QVector>

namespace SearchTests {

// A kernel object holding exactly the given bytes (the last sector may be partial).
class BytesTarget : public MemoryTarget {
public:
    explicit BytesTarget(const QByteArray& bytes, quint32 sectorSize = 512)
        : MemoryTarget((quint64(bytes.size()) + sectorSize - 1) / sectorSize, sectorSize), total(quint64(bytes.size()))
    {
        data.fill('\0');
        data.replace(0, bytes.size(), bytes);
    }
    quint64 GetTotalSize() override { return total; }
    quint64 total;
};

struct Searched {
    explicit Searched(const QByteArray& bytes) : target(bytes), storage(&target) {}
    BytesTarget target;
    HexEditor::Storage storage;
};

// Pattern byte p and data byte d are equal; letters A-Z and a-z pair up.
inline bool sameByte(char p, char d, bool ignoreCase)
{
    if (p == d)
        return true;
    if (!ignoreCase)
        return false;
    const bool upperP = p >= 'A' && p <= 'Z', lowerP = p >= 'a' && p <= 'z';
    return (upperP && d == p + 32) || (lowerP && d == p - 32);
}

inline bool hitAt(const QByteArray& data, int at, const QByteArray& pattern, bool ignoreCase, bool negate)
{
    if (pattern.isEmpty() || at < 0 || at + pattern.size() > data.size())
        return false;
    for (int j = 0; j < pattern.size(); ++j) {
        if (sameByte(pattern[j], data[at + j], ignoreCase) == negate)
            return false;
    }
    return true;
}

// Every offset at which the pattern lies, ascending.
inline QVector<quint64> allHits(const QByteArray& data, const QByteArray& pattern, bool ignoreCase = false,
                                bool negate = false)
{
    QVector<quint64> hits;
    for (int i = 0; i + pattern.size() <= data.size(); ++i) {
        if (hitAt(data, i, pattern, ignoreCase, negate))
            hits << quint64(i);
    }
    return hits;
}

// What one run reported.
struct Outcome {
    QVector<quint64> hits;
    quint8 result = 0;
    QString note;
    QVector<int> progress;
};

// Runs the worker to its end on its own thread; reports arrive directly.
inline Outcome runWorker(HexEditor::Search::Thread& worker, HexEditor::Storage* storage,
                         const HexEditor::Search::Criteria& criteria, quint64 position, quint64 origin = 0)
{
    Outcome outcome;
    QMutex mutex;
    worker.reset();
    worker.params() = HexEditor::Search::Params(storage);
    worker.params().criteria = criteria;
    worker.params().position = position;
    worker.params().origin = origin;
    auto hit = QObject::connect(
        &worker, &HexEditor::Search::Thread::foundMatch, &worker,
        [&](HexEditor::Search::Params params) {
            QMutexLocker lock(&mutex);
            outcome.hits << params.position;
        },
        Qt::DirectConnection);
    auto step = QObject::connect(
        &worker, &Threads::Generic::progress, &worker,
        [&](int percent) {
            QMutexLocker lock(&mutex);
            outcome.progress << percent;
        },
        Qt::DirectConnection);
    worker.start();
    worker.wait();
    QObject::disconnect(hit);
    QObject::disconnect(step);
    outcome.result = worker.result();
    outcome.note = worker.note();
    return outcome;
}

inline HexEditor::Search::Criteria bytesCriteria(const QByteArray& pattern, int direction = 0, bool findAll = false)
{
    HexEditor::Search::Criteria criteria;
    criteria.pattern = pattern;
    criteria.direction = direction;
    criteria.findAll = findAll;
    criteria.ignoreCase = false;
    return criteria;
}

// Message boxes are answered by the test application's presenter.
inline FakeMessagePresenter& messages()
{
    return FrameworkTestApplication::instance()->platform().messages;
}

struct Control {
    explicit Control(const QByteArray& bytes) : searched(bytes), editor(&searched.storage, false)
    {
        editor.resize(800, 400);
        editor.updateLayout();
        Message::setPresenter(&messages());
        messages().shown.clear();
        messages().answer = QMessageBox::Yes;
    }
    // Back to the application's presenter, never the modal one: later tests in this program would block on a box.
    ~Control() { Message::setPresenter(&messages()); }
    // Runs the search to its end; false when it was refused.
    bool run(const HexEditor::Search::Criteria& criteria)
    {
        if (!editor.runSearch(criteria))
            return false;
        return TestUtil::WaitFor([this] { return !editor.isSearchRunning(); });
    }
    bool next(int direction)
    {
        if (direction == 0)
            editor.onSearchNext();
        else
            editor.onSearchPrevious();
        return TestUtil::WaitFor([this] { return !editor.isSearchRunning(); });
    }
    quint64 caret() const { return editor.caret.offset(); }
    int searches() { return editor.resultsModel()->rowCount(); }

    Searched searched;
    HexEditor::EditorCtrl editor;
};

}
