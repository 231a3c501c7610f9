// The editor control's search and bulk-transfer side: the search worker and
// its results, the Find dialog, and the hand-off of large copies to the
// bulk-transfer worker.

#include "EditorCtrl.h"

#include "BulkTransfer.h"
#include "Storage.h"
#include "search/FindDlg.h"
#include "search/SearchThread.h"

#include "Application.h"
#include "Message.h"

#include <QCoreApplication>

namespace HexEditor {

namespace {

// Ends a worker before it is deleted: its reports are cut off first, and a
// report it already waits in is dropped, so that it cannot wait on a
// receiver that no longer listens.
void finishWorker(Threads::Generic* worker, QObject* receiver)
{
    if (!worker)
        return;
    QObject::disconnect(worker, nullptr, nullptr, nullptr);
    worker->stop();
    while (!worker->wait(10))
        QCoreApplication::removePostedEvents(receiver, QEvent::MetaCall);
}

QString questionTitle()
{
    const Framework::Application* app = Framework::Application::instance();
    return app ? app->applicationTitle() : QCoreApplication::applicationName();
}

}

struct EditorCtrl::SearchSide {
    explicit SearchSide(EditorCtrl* owner);
    ~SearchSide();

    EditorCtrl* owner;
    std::unique_ptr<Search::Thread> thread;
    // Children of the control.
    Search::ResultsModel* model = nullptr;
    Search::FindDlg* dialog = nullptr;
    // The control's criteria, origin (where the search began) and position
    // (where its next run starts).
    Search::Params params;
    Search::Criteria* selected = nullptr;
    bool running = false;
    // The offset of the last hit the control moved to; -1 for none.
    qint64 lastHit = -1;
    std::unique_ptr<BulkTransfer::Thread> bulk;
    bool bulkRunning = false;
};

EditorCtrl::SearchSide::SearchSide(EditorCtrl* control)
    : owner(control), thread(new Search::Thread(EditorCtrl::tr("Searching"))), params(control->storage())
{
    Search::Thread* worker = thread.get();
    connect(worker, &Threads::Generic::progress, owner, &EditorCtrl::progress);
    // The worker waits while the control takes a hit or its end.
    connect(worker, &Search::Thread::foundMatch, owner, &EditorCtrl::onFoundMatch, Qt::BlockingQueuedConnection);
    connect(worker, &Threads::Generic::finished, owner, &EditorCtrl::onSearchFinished,
            Qt::BlockingQueuedConnection);
    connect(worker, &Threads::Generic::finished, owner, &EditorCtrl::finished);
}

EditorCtrl::SearchSide::~SearchSide()
{
    finishWorker(thread.get(), owner);
    finishWorker(bulk.get(), owner);
}

void EditorCtrl::SearchSideDeleter::operator()(SearchSide* side) const
{
    delete side;
}

EditorCtrl::SearchSide& EditorCtrl::searchSide() const
{
    if (!m_searchSide)
        m_searchSide.reset(new SearchSide(const_cast<EditorCtrl*>(this)));
    return *m_searchSide;
}

Search::Thread* EditorCtrl::searchThread()
{
    return searchSide().thread.get();
}

Search::ResultsModel* EditorCtrl::resultsModel()
{
    SearchSide& side = searchSide();
    if (!side.model && m_storage) {
        side.model = new Search::ResultsModel(m_storage, QFont(), this);
        // A search that leaves the results is no longer the selected one.
        connect(side.model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { selectSearch(nullptr); });
        connect(side.model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [this](const QModelIndex& parent, int first, int last) {
                    SearchSide& s = searchSide();
                    for (int row = first; !parent.isValid() && row <= last; ++row) {
                        if (s.model->criteriaAt(s.model->index(row, 0)) == s.selected)
                            selectSearch(nullptr);
                    }
                });
    }
    return side.model;
}

Search::FindDlg* EditorCtrl::findDialog() const
{
    return searchSide().dialog;
}

const Search::Params& EditorCtrl::searchParams() const
{
    return searchSide().params;
}

Search::Criteria* EditorCtrl::selectedSearch() const
{
    return searchSide().selected;
}

bool EditorCtrl::isSearchRunning() const
{
    const SearchSide& side = searchSide();
    return side.running && side.thread->isRunning();
}

bool EditorCtrl::canSearchAgain() const
{
    const Search::Params& params = searchSide().params;
    return params.storage && !params.criteria.pattern.isEmpty() &&
           (!params.criteria.perBlock || params.criteria.blockOffset < params.criteria.blockSize);
}

void EditorCtrl::selectSearch(Search::Criteria* criteria)
{
    SearchSide& side = searchSide();
    side.selected = criteria;
    setSearchHighlight(side.model && criteria ? side.model->highlight(criteria) : SearchHighlight());
}

bool EditorCtrl::runSearch(const Search::Criteria& criteria)
{
    SearchSide& side = searchSide();
    Search::ResultsModel* model = resultsModel();
    // A second start would change the parameters of a running worker.
    if (!model || isSearchRunning())
        return false;
    // The end was reported; the worker is only leaving its run.
    side.thread->wait();
    const quint64 at = caret.offset();
    Search::Params& params = side.params;
    const bool goesOn = criteria.sameSearch(params.criteria) && !criteria.findAll && side.selected &&
                        model->holds(side.selected);
    if (goesOn && !criteria.perBlock) {
        if (at == params.position) {
            if (criteria.direction == 0)
                params.position += quint64(criteria.pattern.size());
        } else {
            params.position = at;
        }
    } else if (goesOn) {
        // Past the block of the hit the caret was taken to, which the run
        // would otherwise find again.
        if (side.lastHit >= 0 && quint64(side.lastHit) == params.position)
            params.position = criteria.direction == 0
                                  ? params.position + 1
                                  : params.position - qMin<quint64>(params.position, quint64(criteria.blockOffset));
    } else {
        params.criteria.reset();
        params.criteria = criteria;
        const bool fromCaret = criteria.perBlock ? criteria.blockFromCursor : !criteria.findAll;
        params.origin = params.position = fromCaret ? at : 0;
        side.lastHit = -1;
        model->addSearch(criteria);
        selectSearch(model->current());
    }
    params.storage = m_storage;
    side.thread->params() = params;
    side.thread->reset();
    side.running = true;
    side.thread->start();
    updateActions();
    return true;
}

void EditorCtrl::openFind()
{
    SearchSide& side = searchSide();
    const QByteArray selected = m_storage ? m_storage->selectedBytes() : QByteArray();
    if (!side.dialog)
        side.dialog = new Search::FindDlg(this);
    side.dialog->showFind(selected);
}

void EditorCtrl::onFoundMatch(Search::Params params)
{
    SearchSide& side = searchSide();
    if (side.model)
        side.model->addResult(qint64(params.position));
    if (params.criteria.findAll)
        return;
    setSelection(DiskArea(params.position, quint64(params.criteria.pattern.size())));
    setCaretOffset(params.position);
    side.params.origin = params.origin;
    side.params.position = params.position;
    side.lastHit = qint64(params.position);
}

void EditorCtrl::onSearchFinished()
{
    SearchSide& side = searchSide();
    side.running = false;
    updateActions();
    setSearchHighlight(side.model && side.selected ? side.model->highlight(side.selected) : SearchHighlight());
    if (side.params.criteria.findAll && side.model) {
        const SearchHighlight found = side.model->highlight(side.model->current());
        if (!found.hits.isEmpty()) {
            setCaretOffset(found.hits.first());
            refreshView(true);
            setFocus();
        }
    }
    update();
}

void EditorCtrl::onSearchNext()
{
    Search::Criteria& criteria = searchSide().params.criteria;
    criteria.findAll = false;
    criteria.direction = 0;
    runSearch(Search::Criteria(criteria));
}

void EditorCtrl::onSearchPrevious()
{
    Search::Criteria& criteria = searchSide().params.criteria;
    criteria.findAll = false;
    criteria.direction = 1;
    runSearch(Search::Criteria(criteria));
}

void EditorCtrl::onSearchSelected(Search::Criteria* criteria)
{
    SearchSide& side = searchSide();
    if (criteria != side.selected)
        selectSearch(criteria);
    if (criteria)
        side.params.criteria = *criteria;
    updateActions();
    update();
}

void EditorCtrl::onSearch()
{
    // The results panel's "Find...": the last search is selected again and
    // the Find dialog opens for the next one.
    SearchSide& side = searchSide();
    if (side.model && side.model->holds(side.selected))
        onSearchSelected(side.selected);
    openFind();
}

void EditorCtrl::onSearchResultSelected(Search::ResultsModel::Item item)
{
    if (item.isNoHit())
        return;
    setCaretOffset(quint64(item.offset));
    setFocus();
    setSelection(DiskArea(quint64(item.offset), quint64(item.criteria->pattern.size())));
    onSearchSelected(item.criteria);
}

// --- Bulk transfer -------------------------------------------------------

void EditorCtrl::setBulkTransferThread(BulkTransfer::Thread* worker)
{
    SearchSide& side = searchSide();
    finishWorker(side.bulk.get(), this);
    side.bulk.reset(worker);
    side.bulkRunning = false;
    if (!m_transfer || m_transfer == m_ownTransfer.get())
        setTransfer(worker ? m_ownTransfer.get() : nullptr);
    if (!worker)
        return;
    connect(worker, &Threads::Generic::progress, this, &EditorCtrl::progress);
    connect(worker, &Threads::Generic::query, this, &EditorCtrl::onBulkQuery, Qt::BlockingQueuedConnection);
    connect(worker, &Threads::Generic::error, this, &EditorCtrl::onBulkError, Qt::BlockingQueuedConnection);
    connect(worker, &Threads::Generic::finished, this, &EditorCtrl::onBulkFinished, Qt::BlockingQueuedConnection);
    connect(worker, &Threads::Generic::finished, this, &EditorCtrl::finished);
}

BulkTransfer::Thread* EditorCtrl::bulkTransferThread() const
{
    return searchSide().bulk.get();
}

bool EditorCtrl::isBulkTransferRunning() const
{
    const SearchSide& side = searchSide();
    return side.bulk && side.bulkRunning && side.bulk->isRunning();
}

bool EditorCtrl::startBulkTransfer(const BulkTransfer::Job& job)
{
    SearchSide& side = searchSide();
    if (!side.bulk || isBulkTransferRunning())
        return false;
    side.bulk->wait();
    side.bulk->setJob(job);
    side.bulk->setName(job.title());
    side.bulk->reset();
    side.bulkRunning = true;
    side.bulk->start();
    updateActions();
    return true;
}

bool EditorCtrl::isWorkerRunning() const
{
    if (m_searchSide && (m_searchSide->running || m_searchSide->bulkRunning))
        return true;
    // A search or transfer set from outside has only its thread to ask.
    Threads::Generic* outside[] = {m_search && m_search != m_ownSearch.get() ? m_search->worker() : nullptr,
                                   m_transfer && m_transfer != m_ownTransfer.get() ? m_transfer->worker() : nullptr};
    for (Threads::Generic* worker : outside) {
        if (worker && worker->isRunning())
            return true;
    }
    return false;
}

void EditorCtrl::onBulkQuery(QString message, QMessageBox::StandardButton& answer, QMessageBox::Icon icon,
                             QMessageBox::StandardButtons buttons)
{
    const QString title = bulkTransferThread() ? bulkTransferThread()->name() : questionTitle();
    answer = Message::showMessage(title, message, icon, buttons, QMessageBox::NoButton, 0, this);
}

void EditorCtrl::onBulkError(GenericError error)
{
    if (BulkTransfer::Thread* worker = bulkTransferThread())
        error.reportUnder(worker->logEntry(), false, true, this);
}

void EditorCtrl::onBulkFinished(ResultCode code, QString note)
{
    SearchSide& side = searchSide();
    side.bulkRunning = false;
    const BulkTransfer::Job job = side.bulk ? side.bulk->job() : BulkTransfer::Job();
    if (job.kind == BulkTransfer::Kind::InsertFromFile && m_storage && job.target == m_storage) {
        // The inserted bytes are on the disk: older undo steps would write
        // stale bytes over them. Edits the user chose to keep stay undoable.
        if (!m_storage->hasPendingEdits())
            m_undo.clear();
        emit dataChanged(DiskArea(job.targetOffset, m_storage->size() - qMin(job.targetOffset, m_storage->size())));
        refreshView(true);
    }
    updateActions();
    const QString key = side.bulk ? job.messageKey() : QStringLiteral("bulk-copy");
    Message::showRemembered(note, quint8(code), {QStringLiteral("show"), true}, key, this);
}

// --- The command interfaces over the control's own workers ------------------

namespace {

class OwnSearch : public EditorSearch {
public:
    explicit OwnSearch(EditorCtrl* owner) : m_owner(owner) {}
    Threads::Generic* worker() override { return m_owner->searchThread(); }
    // The dialog takes the selection's start itself.
    void openFind(const QByteArray&) override { m_owner->openFind(); }
    bool canContinue() const override { return m_owner->canSearchAgain() && !m_owner->isSearchRunning(); }
    void findNext() override { m_owner->onSearchNext(); }
    void findPrevious() override { m_owner->onSearchPrevious(); }
    void hideFind() override
    {
        if (Search::FindDlg* dialog = m_owner->findDialog())
            dialog->hide();
    }
    void showFind() override
    {
        if (Search::FindDlg* dialog = m_owner->findDialog())
            dialog->show();
    }

private:
    EditorCtrl* m_owner;
};

// The bulk worker names its jobs itself, after the file's name.
class OwnTransfer : public EditorTransfer {
public:
    explicit OwnTransfer(EditorCtrl* owner) : m_owner(owner) {}
    Threads::Generic* worker() override { return m_owner->bulkTransferThread(); }
    void startSave(const QString&, Storage& storage, const DiskArea& area, const QString& path) override
    {
        BulkTransfer::Job job;
        job.kind = BulkTransfer::Kind::SaveToFile;
        job.source = &storage;
        job.sourceArea = area;
        job.targetFile = path;
        m_owner->startBulkTransfer(job);
    }
    void startInsert(const QString&, Storage& storage, quint64 offset, const QString& path) override
    {
        BulkTransfer::Job job;
        job.kind = BulkTransfer::Kind::InsertFromFile;
        job.sourceFile = path;
        job.target = &storage;
        job.targetOffset = offset;
        m_owner->startBulkTransfer(job);
    }

private:
    EditorCtrl* m_owner;
};

}

std::unique_ptr<EditorSearch> EditorCtrl::makeOwnSearch(EditorCtrl* owner)
{
    return std::make_unique<OwnSearch>(owner);
}

std::unique_ptr<EditorTransfer> EditorCtrl::makeOwnTransfer(EditorCtrl* owner)
{
    return std::make_unique<OwnTransfer>(owner);
}

}
