#pragma once

// The central widget of a hex editor window: the bytes of one storage in up
// to four columns (offset, hexadecimal, text, Unicode) with the caret, the
// selection, pending changes, unreadable sectors, bookmarks, search hits and
// the fields of the current structure template painted over them, and a
// history of visited positions for Back and Forward.
//
// The selection lives in the storage; the control sets it and relays the
// storage's selectionChanged. Bytes are overwritten in place, never inserted:
// every change goes through the undo list and stays pending in the storage
// until Save, and editableLength() refuses offsets past the data.

#include "BookmarksModel.h"
#include "EditorActions.h"
#include "EditorMarks.h"
#include "EditorServices.h"
#include "FieldOverlay.h"
#include "Metrics.h"
#include "NavigationHistory.h"
#include "StorageKinds.h"
#include "UndoList.h"
#include "search/ResultsModel.h"

#include "GenericError.h"
#include "IWidgetActions.h"
#include "SettingsXml.h"
#include "templates/Coloring.h"
#include "templates/TemplateTypes.h"

#include <QFont>
#include <QMessageBox>
#include <QRawFont>
#include <QSemaphore>
#include <QStaticText>
#include <QVariantList>
#include <QWidget>

#include <memory>

class QAction;
class QHelpEvent;
class QMenu;
class QScrollBar;
class QToolBar;
enum ResultCode : quint8;

namespace HexEditor {

class ClusterChainsModel;
struct StorageRegion;

namespace Templates {
class Model;
class Node;
}

namespace Search {
class FindDlg;
class Thread;
}

namespace BulkTransfer {
struct Job;
class Thread;
}

// The grey a colour turns into for bytes outside the opened file.
QColor ghostedColor(const QColor& color);

class EditorCtrl : public QWidget, public IWidgetActions, public IPersistenceXML, public Metrics {
    Q_OBJECT
public:
    // The storage is not owned and may be null (the control then shows
    // nothing). readOnly leaves editing off until it is allowed.
    EditorCtrl(Storage* storage, bool readOnly, QWidget* parent = nullptr);
    ~EditorCtrl() override;

    QRect viewRect() const override;
    // The storage's sector size; 512 without a storage.
    quint32 bytesPerSector() const override;
    // Rereads the caret's bytes when the caret moved (or when forced), keeps
    // the history and the scroll bar in step, and repaints.
    void refreshView(bool force = false) override;
    void updateLayout() override;

    // The element "hex-editor" under root.
    void saveXml(SettingsXmlElement root, bool flush) override;
    void loadXml(SettingsXmlElement root) override;
    void resetDefaults() override;

    // The display font when the settings name none.
    static QFont defaultFont();

    // A fresh view: top row 0, caret at 0, empty history.
    void resetView();

    Storage* storage() const { return m_storage; }
    bool isEditable() const { return m_editable; }
    // How many of length bytes from offset an edit may change: none while
    // read only, none at or past the end of the data, else up to the end.
    quint64 editableLength(quint64 offset, quint64 length) const;

    // The caret to the offset (clamped into the data), scrolled into view.
    void setCaretOffset(quint64 offset);
    // The storage's selection, cut to the data, announced by the storage.
    void setSelection(const DiskArea& area);
    void scrollRows(qint64 rows);
    void pageUp();
    void pageDown();

    // Display options; each lays out and repaints.
    void setDisplayFont(const QFont& displayFont);
    void setVisibleColumns(int mask);
    void setHexOffsets(bool on);
    void setBigEndian(bool on);

    // Bookmarks and search hits come from the side panels' models. A source
    // that is an item model repaints the control when it changes.
    void setBookmarkSource(BookmarkSource* source);
    BookmarkSource* bookmarkSource() const { return m_bookmarks; }
    // The control's own bookmarks of its storage; null without a storage.
    BookmarksModel* bookmarksModel() const { return m_bookmarksModel; }
    // The runs of the file shown; null unless the storage is a file.
    ClusterChainsModel* clusterChainsModel() const { return m_clusterChains; }
    void setShowBookmarks(bool on);
    bool showBookmarks() const { return m_showBookmarks; }
    void setSearchHighlight(const SearchHighlight& highlight);
    void setShowSearchHits(bool on);
    bool showSearchHits() const { return m_showSearchHits; }
    // Sectors outside the opened file are greyed (a file seen as disk or partition).
    void setMarkFileSectors(bool on);

    NavigationHistory& history() { return m_history; }
    FieldOverlay& overlay() { return m_overlay; }
    const FieldOverlay& overlay() const { return m_overlay; }
    const QFont& readErrorFont() const { return m_readErrorFont; }
    QString readErrorText() const { return m_readErrorText; }
    // Tool tips of the byte under a widget point; empty when there is none.
    QString bookmarkToolTip(const QPoint& point) const;
    QString templateToolTip(const QPoint& point) const;

    // --- Editing ---------------------------------------------------------
    // Largest change one command makes (a storage write's limit).
    static constexpr quint32 MaxChange = Storage::MaxTransfer;

    UndoList& undoList() { return m_undo; }
    // Unsaved changes: an applied entry in the undo list, or bytes pending in
    // the storage (an undo after a save that wrote only some sectors).
    bool isModified() const;
    // Allow Edit; only with a storage and the hex editor's edit feature.
    void setEditable(bool editable);
    // Zeros over a selection of 1 byte to 1 MiB.
    void deleteSelection();
    // The clipboard's bytes at the caret, cut at the end of the data and at
    // 1 MiB; the user is told what was cut.
    void pasteAtCaret();
    // The fill dialog's pattern repeated over the selection.
    void fillSelection();
    // Asks, then undoes every change.
    void confirmRevert();

    // --- Selection -------------------------------------------------------
    static constexpr quint64 NoAnchor = ~quint64(0);
    quint64 selectionAnchor() const { return m_selectionAnchor; }
    // Selects from the anchor to the byte under the widget point.
    void dragSelect(const QPoint& point);
    void markBlockBegin();
    void markBlockEnd();
    void selectAll();
    void clearSelection();

    // --- Clipboard and saving --------------------------------------------
    // The text Copy puts on the clipboard for the bytes at offset, in the area's form.
    QString copyText(const QByteArray& bytes, quint64 offset, int area) const;
    // The table Copy Formatted puts on the clipboard for the area's bytes
    // (plain ASCII text).
    QByteArray formattedText(const DiskArea& area, const QByteArray& bytes) const;
    // Commits the pending edits; on success empties the undo list. False
    // without a storage or when a sector could not be written: the undo list
    // and the unsaved bytes stay, and the storage says why.
    bool saveChanges();
    // Asks whether to write to the disk, then saves; false when not saved.
    bool onSave();
    // Before the window closes: offers to save, to stop the workers, and
    // lets go of the storage. result 0 closes, 3 keeps the window open.
    void closeCheck(int& result);

    // --- Commands and menus ----------------------------------------------
    // Null for an editing command while the edit feature is off.
    QAction* action(EditorAction which) const { return m_actions[int(which)]; }
    // Enables the commands from the control's state.
    void updateActions();
    void fillDefaultToolBar(QToolBar* bar);
    void fillToolsToolBar(QToolBar* bar);
    void fillEditMenu(QMenu* menu) override;
    void fillNavigateMenu(QMenu* menu);
    void addRegionActions(QMenu* menu, const StorageRegion& regions);
    // The context menu's entries; contextMenuEvent runs them at the pointer.
    void buildContextMenu(QMenu* menu);
    void activateRegion(const StorageRegion& region);
    void goToOffset();
    void goToSector();
    void goToBookmark(bool next);

    // The search and the data transfer the commands use. Not owned. The
    // control's own search below serves until another is set, and again
    // after setSearch(nullptr); its own transfer serves while it has a bulk
    // transfer worker and no other transfer is set.
    void setSearch(EditorSearch* search);
    void setTransfer(EditorTransfer* transfer);

    // Search (EditorSearch.cpp). The worker, the results model and the Find
    // dialog belong to the control; the dialog is made on first use.
    Search::Thread* searchThread();
    Search::ResultsModel* resultsModel();
    Search::FindDlg* findDialog() const;
    // The last criteria, where the search began and where its next run starts.
    const Search::Params& searchParams() const;
    // The search chosen in the results, whose hits are painted.
    Search::Criteria* selectedSearch() const;
    // From the start until the worker's end report.
    bool isSearchRunning() const;
    // Find Next and Find Previous have a search to go on with.
    bool canSearchAgain() const;
    // Starts the criteria as a new search or goes on with the last one;
    // false when refused (no storage, or a search still running).
    bool runSearch(const Search::Criteria& criteria);
    // The workers' part of closeCheck: a running search or transfer is
    // stopped and waited for when the user agrees; result 3 keeps the view open.
    void closeCheckWorkers(int& result);
    // Stops the running workers without asking and waits for their end, for
    // a window that must close (its disk is gone).
    void stopWorkers();

    // Bulk transfer: the worker comes from outside; the control owns it, names
    // it for each job and answers its questions, errors and end.
    void setBulkTransferThread(BulkTransfer::Thread* worker);
    BulkTransfer::Thread* bulkTransferThread() const;
    bool isBulkTransferRunning() const;
    // The search or the data transfer runs (every command is off meanwhile).
    bool isWorkerRunning() const;
    // False when there is no worker or it still runs.
    bool startBulkTransfer(const BulkTransfer::Job& job);

public slots:
    void onGoToOffset(qulonglong offset);
    // Only an enabled bookmark with an offset moves the caret.
    void onBookmarkSelected(const HexEditor::BookmarksModel::Bookmark& bookmark);
    void onFileViewModeChanged(HexEditor::FileViewMode mode);
    void setTemplate(HexEditor::Templates::Model* model);
    void onTemplateModified(const QVariantList& changes);
    void onTemplateOffsetChanged(qulonglong offset, bool isPrimary);
    void onTemplateNodeSelected(HexEditor::Templates::Node* node, HexEditor::Templates::Context context);
    void onTemplateNodeActivated(qulonglong address);
    void onColoringChanged(HexEditor::Templates::Coloring coloring);
    // Asks whether to stop the running search or data transfer.
    void onThreadStop();

    void openFind();
    void onFoundMatch(HexEditor::Search::Params params);
    void onSearchFinished();
    void onSearchNext();
    void onSearchPrevious();
    void onSearchSelected(HexEditor::Search::Criteria* criteria);
    void onSearch();
    void onSearchResultSelected(HexEditor::Search::ResultsModel::Item item);
    void onSaveData();
    void onInsertData();

signals:
    void stateChanged(bool isHexOffset, bool isReadOnly, bool isBigEndian);
    void cursorMoved(HexEditor::Metrics::Caret caret);
    void selectionChanged(DiskArea selection, uint bytesPerSector);
    void dataChanged(DiskArea area);
    void templateOffsetChanged(qulonglong offset, bool isPrimary);
    void templateNodeSelected(int id, int parentId, HexEditor::Templates::Context context);
    void templateRequest(HexEditor::Templates::Type type);
    void progress(int percent);
    void finished(ResultCode code, QString note = QString());

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private slots:
    void onVerticalAction(int action);
    void onVerticalSliderMoved(int position);
    void onHorizontalValue(int value);
    void showStorageError(const QString& message);
    void onCopy();
    void onCopyFormatted();
    void onBulkQuery(QString message, QMessageBox::StandardButton& answer, QMessageBox::Icon icon,
                     QMessageBox::StandardButtons buttons);
    void onBulkError(GenericError error);
    void onBulkFinished(ResultCode code, QString note);

private:
    struct PaintColors;
    struct RowBytes;
    class Painter;
    friend class NavigationHistory;
    friend class UndoList;

    // Input.
    bool moveCaretByKey(QKeyEvent* event);
    void extendSelectionByKey(const Caret& before, int key);
    // From the anchor through the unit at position, either way round.
    void selectFromAnchor(quint64 anchor, quint64 position, quint64 unit);
    void shiftClickSelection(quint64 target);
    void stopAutoScroll();
    void markBlock(bool begin);
    // The caret to a hit test's cell.
    void placeCaret(const Caret& hit);
    bool acceptsKeyItself(QKeyEvent* event) const;
    // A typed key, or Backspace, at the caret.
    void typeAtCaret(const QString& text, bool backspace);
    bool newUnitBytes(const QString& text, bool backspace, const QByteArray& old, QByteArray& result) const;

    // Commands.
    void createActions();
    QAction* makeAction(EditorAction which, const QString& text, const QString& toolTip, const QString& shortcut,
                        const QString& icon16, const QString& icon32);
    void connectActions();
    void enableAction(EditorAction which, bool enabled, const QString& missing = QString());
    void addToMenu(QWidget* container, EditorAction which);
    void addMenuButton(QToolBar* bar, QMenu* menu, const QString& text, const QString& icon);
    // The selection's bytes for a copy; empty, after telling the user, when
    // the selection is too big or holds unreadable sectors.
    QByteArray bytesToCopy(const QString& tooBigTitle, QWidget* parent);
    bool askYesNo(const QString& text, QWidget* parent);
    // A message box's rich text for plain text with line breaks.
    static QString boxText(const QString& text);
    // Asks, then stops the worker, silences it and waits for it to end.
    bool stopWorkerOnClose(Threads::Generic* worker, const QString& question);
    void endWorker(Threads::Generic* worker);
    bool transferIdle();
    void moveCaretAndFocus(quint64 offset);
    // The caret to the offset, its bytes read again even where it stays.
    void moveCaretAfterChange(quint64 offset);

    void prepareFonts();
    void placeScrollBars();
    void fitReadErrorFont();
    void readCaretBytes();
    void recountRows();
    void switchArea(bool backwards);
    bool showToolTip(QHelpEvent* help);
    // y of the record's first row relative to the first shown row.
    qint64 recordLineShift(bool primary) const;
    bool recordShown(bool primary) const;
    const FieldMark* outlineAt(const QPoint& point, bool primary) const;

    struct SearchSide;
    struct SearchSideDeleter {
        void operator()(SearchSide* side) const;
    };
    SearchSide& searchSide() const;
    void selectSearch(Search::Criteria* criteria);
    // The control's search and bulk transfer behind the command interfaces.
    static std::unique_ptr<EditorSearch> makeOwnSearch(EditorCtrl* owner);
    static std::unique_ptr<EditorTransfer> makeOwnTransfer(EditorCtrl* owner);

    Storage* m_storage;
    QStaticText m_header;
    QScrollBar* m_hScrollBar;
    QScrollBar* m_vScrollBar;
    QAction* m_actions[EditorActionCount] = {};
    QString m_toolTips[EditorActionCount];
    int m_autoScrollTimer = 0;
    // Where the pointer was last seen while dragging.
    QPoint m_dragPoint;
    quint64 m_selectionAnchor = NoAnchor;
    UndoList m_undo;
    NavigationHistory m_history;
    std::unique_ptr<EditorSearch> m_ownSearch;
    std::unique_ptr<EditorTransfer> m_ownTransfer;
    EditorSearch* m_search = nullptr;
    EditorTransfer* m_transfer = nullptr;
    // The unreadable-sector mark.
    int m_readErrorMargin = 40;
    QFont m_readErrorFont;
    QString m_readErrorText;
    FieldOverlay m_overlay;
    BookmarkSource* m_bookmarks = nullptr;
    BookmarksModel* m_bookmarksModel = nullptr;
    ClusterChainsModel* m_clusterChains = nullptr;
    SearchHighlight m_searchHits;
    bool m_showSearchHits = true;
    bool m_markFileSectors = false;
    bool m_showBookmarks = false;
    bool m_editable;
    QSemaphore m_refreshGuard{1};
    bool m_inLayout = false;

    // The caret as the last refresh reported it.
    Caret m_lastCaret;
    bool m_reported = false;
    // The column the caret returns to after an unreadable sector.
    int m_activeArea = HexColumn;
    // Fonts of the header, the caret and the Unicode column: every character
    // advances exactly charWidth.
    QFont m_drawFont;
    QFont m_boldFont;
    // The byte columns are drawn glyph by glyph at their cells, plain and bold.
    struct GlyphSet {
        QRawFont font;
        quint32 digits[16] = {};
        // The glyph each byte shows as in the text column.
        quint32 chars[256] = {};
    };
    GlyphSet m_glyphSets[2];
    // The character each byte shows as: '.' below 0x20 and where the font has none.
    QString m_shownChars;
    // The search and transfer workers with their state; made on first use.
    mutable std::unique_ptr<SearchSide, SearchSideDeleter> m_searchSide;
};

}
