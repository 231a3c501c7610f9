/*
 * Runs the hex editor widget around a storage: it sets up the control, keeps fonts, rows and
 * scroll bars in step with window and settings, and turns events into scrolling and caret moves.
 * Jumps set the caret and then call refreshView, which reads the bytes there, reports the
 * position, feeds the history and moves the slider. Changes of font, columns or size go through
 * updateLayout, whose steps build on each other's results. A guard in each of the two stops it
 * from running inside itself. The storage pointer may be null, so code that reads data tests it
 * first.
 */
#include "EditorCtrl.h"

#include "ClusterChainsModel.h"

#include "Storage.h"
#include "templates/Model.h"
#include "templates/Node.h"

#include "Message.h"
#include "Threads/Generic.h"

#include <QAbstractItemModel>
#include <QClipboard>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>
#include <QWheelEvent>

namespace HexEditor {

namespace {

constexpr char kDefaultFontFamily[] = "DejaVu Sans Mono";
constexpr quint16 kDefaultFontSize = 11;
constexpr quint8 kDefaultBytes = 16;
constexpr quint8 kDefaultColumns = HexColumn | TextColumn | OffsetColumn;
constexpr quint8 kDefaultGroup = 8;
// The caret moved this far from the last refresh enters the history.
constexpr quint64 kHistoryDistance = 1024;

}

EditorCtrl::EditorCtrl(Storage* storage, bool readOnly, QWidget* parent)
    : QWidget(parent), m_storage(storage), m_undo(this), m_history(this),
      m_readErrorFont(QStringLiteral("DejaVu Sans"), 10, QFont::Black), m_readErrorText(tr("READ ERROR")),
      m_overlay(this), m_editable(!readOnly)
{
    setProperty("cssClass", QStringLiteral("hex-editor"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Queued connections look argument types up by the name written in the signal, so the caret is
    // registered both with and without its namespace.
    qRegisterMetaType<Metrics::Caret>("Caret");
    qRegisterMetaType<Metrics::Caret>("HexEditor::Metrics::Caret");
    qRegisterMetaType<DiskArea>("DiskArea");
    qRegisterMetaType<ResultCode>("ResultCode");
    // Sets the byte order of the pairs in the Unicode column; HFS+ keeps its on-disk values
    // big-endian.
    bigEndian = storage && storage->isHfsPlus();

    m_hScrollBar = new QScrollBar(Qt::Horizontal, this);
    m_vScrollBar = new QScrollBar(Qt::Vertical, this);
    m_hScrollBar->hide();
    m_vScrollBar->hide();
    connect(m_hScrollBar, &QScrollBar::valueChanged, this, &EditorCtrl::onHorizontalValue);
    // The vertical bar is followed through the user's actions, not through valueChanged:
    // refreshView and placeScrollBars set its value themselves, and each such call would come back
    // as a scroll request.
    connect(m_vScrollBar, &QScrollBar::actionTriggered, this, &EditorCtrl::onVerticalAction);
    connect(m_vScrollBar, &QScrollBar::sliderMoved, this, &EditorCtrl::onVerticalSliderMoved);
    // Lets eventFilter catch the wheel over the bar.
    m_vScrollBar->installEventFilter(this);

    if (storage) {
        // Passes the storage's selection on with the sector size added, so receivers need not ask
        // for it.
        connect(storage, &Storage::selectionChanged, this, [this](DiskArea selection) {
            updateActions();
            emit selectionChanged(selection, bytesPerSector());
        });
        // Failures may be raised while painting: the box waits for the event loop.
        connect(storage, &Storage::readFailed, this, &EditorCtrl::showStorageError, Qt::QueuedConnection);
        connect(storage, &Storage::writeFailed, this, &EditorCtrl::showStorageError, Qt::QueuedConnection);
    }
    m_ownSearch = makeOwnSearch(this);
    m_ownTransfer = makeOwnTransfer(this);
    m_search = m_ownSearch.get();
    // Created before setBookmarkSource and resetView below, since both call updateActions.
    createActions();
    if (storage) {
        m_bookmarksModel = new BookmarksModel(storage, this);
        setBookmarkSource(m_bookmarksModel);
        // Cluster chains are offered for a file only; for other storages the pointer is not set
        // here.
        if (auto* file = dynamic_cast<StorageFile*>(storage))
            m_clusterChains = new ClusterChainsModel(file, font(), this);
    }
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &EditorCtrl::updateActions);
    setFocusPolicy(Qt::StrongFocus);
    // Must come before resetView, which measures editorFont and divides by bytesPerLine to count
    // the rows.
    resetDefaults();
    resetView();
}

EditorCtrl::~EditorCtrl() = default;

QRect EditorCtrl::viewRect() const
{
    return rect();
}

quint32 EditorCtrl::bytesPerSector() const
{
    return m_storage ? m_storage->sectorSize() : 512;
}

// Cuts a write to what fits before the end: with a size of 100, offset 98 and length 8 give 2. A
// missing or read-only storage gives 0.
quint64 EditorCtrl::editableLength(quint64 offset, quint64 length) const
{
    if (!m_storage || !m_editable)
        return 0;
    const quint64 size = m_storage->size();
    // The comparison comes first so that the unsigned subtraction cannot wrap.
    return offset >= size ? 0 : qMin(length, size - offset);
}

// --- Reset and refresh ---------------------------------------------------

void EditorCtrl::recountRows()
{
    const quint64 size = m_storage ? m_storage->size() : 0;
    viewport.viewArea = DiskArea(0, size);
    // Rounds up without overflow: at 16 bytes per line, 32 bytes give 31 / 16 + 1 = 2 rows and 33
    // bytes give 3. An empty storage is caught first, as size - 1 would wrap to a huge number.
    viewport.rowCount = bytesPerLine == 0 || size == 0 ? 0 : (size - 1) / bytesPerLine + 1;
}

void EditorCtrl::resetView()
{
    viewport.topOffset = 0;
    recountRows();
    updateScrollScale();
    refreshView(false);
    m_selectionAnchor = NoAnchor;
    stopAutoScroll();
    // Cleared after the refreshView above, which may itself enter a position from before the
    // reset.
    m_history.clear();
    m_undo.clear();
    updateLayout();
    updateActions();
    caret.setOffset(0);
    emit stateChanged(hexOffsets, !m_editable, bigEndian);
}

// Loads up to 8 bytes at the caret, fewer near the end: offset 97 of 100 gives 3. The storage must
// not be null.
void EditorCtrl::readCaretBytes()
{
    const quint64 offset = caret.offset();
    const quint64 size = m_storage->size();
    caret.bytes.clear();
    // Remembers the column before the area may be set to 0 below. While it is already 0 the older
    // value stays, so the caret returns to its column at the next readable byte.
    if (caret.area != 0)
        m_activeArea = caret.area;
    bool unreadable = false;
    // Past the data there is nothing to read (and nothing to report).
    if (offset < size) {
        QBitArray unread;
        caret.bytes = m_storage->read(DiskArea(offset, qMin<quint64>(8, size - offset)), false, &unread);
        // The test for an empty map comes first, since testBit needs an index inside the array.
        unreadable = unread.isEmpty() || unread.testBit(0);
    }
    // An area of 0 marks a caret on a byte that could not be read; other methods then fall back on
    // m_activeArea.
    caret.area = unreadable ? 0 : m_activeArea;
}

void EditorCtrl::refreshView(bool force)
{
    // A receiver of cursorMoved may call back into this method. The nested call only asks for a
    // repaint, which prevents an endless round of signals.
    if (!m_refreshGuard.tryAcquire()) {
        update();
        return;
    }
    // Reads and reports only when something changed. The force flag is for callers whose data may
    // differ at an unchanged position, or who want the position reported in any case.
    if (m_storage && (force || !m_reported || !caret.sameAs(m_lastCaret))) {
        readCaretBytes();
        emit cursorMoved(caret);
    }
    const quint64 offset = caret.offset();
    const quint64 last = m_lastCaret.offset();
    // The larger minus the smaller offset avoids an unsigned wrap when moving back. From 4096, a
    // move to 5120 is not entered and one to 5121 is. Distance counts from the previous refresh,
    // so many small steps do not add up to an entry.
    if (m_storage && (m_history.entries().isEmpty() || qMax(offset, last) - qMin(offset, last) > kHistoryDistance)) {
        Templates::Model* model = m_overlay.model();
        // The entry carries the template's type only when the template sits exactly at the caret;
        // 0 stands for a plain position.
        const bool atTemplate = model && model->isTemplate() && model->primaryOffset() == offset;
        m_history.push(offset, atTemplate ? int(model->type()) : 0);
    }
    const int position = sliderValue();
    if (m_vScrollBar->value() != position)
        m_vScrollBar->setValue(position);
    // Stored after the history test, which still needs the previous position.
    m_lastCaret = caret;
    m_reported = true;
    m_refreshGuard.release();
    update();
}

void EditorCtrl::setCaretOffset(quint64 offset)
{
    caret.setOffset(offset);
}

void EditorCtrl::setSelection(const DiskArea& area)
{
    if (!m_storage)
        return;
    // An empty area is no selection (intersected would make it one byte).
    const DiskArea selection = area.count == 0 ? DiskArea() : DiskArea(0, m_storage->size()).intersected(area);
    m_storage->setSelection(selection);
    // Raised on the storage itself, so that its listeners hear of the change, among them the one
    // from the constructor that updates the actions.
    emit m_storage->selectionChanged(selection);
    update();
}

void EditorCtrl::scrollRows(qint64 rows)
{
    viewport.scrollBy(rows);
}

void EditorCtrl::pageUp()
{
    viewport.pageUp();
}

void EditorCtrl::pageDown()
{
    viewport.pageDown();
}

// --- Layout --------------------------------------------------------------

void EditorCtrl::updateLayout()
{
    // Placing the scroll bars or another step may lead back here; the nested call is dropped, as
    // the outer one is still working on the same values.
    if (m_inLayout)
        return;
    m_inLayout = true;
    Metrics::updateLayout();
    // The order matters: the fonts give charWidth for the columns, the scroll bars compare the
    // content's width with the window, and the error text is fitted to the finished hex column.
    prepareFonts();
    layoutColumns();
    m_header.setText(headerText());
    m_header.setTextFormat(Qt::PlainText);
    m_header.prepare(QTransform(), m_drawFont);
    placeScrollBars();
    fitReadErrorFont();
    m_overlay.rebuild(true);
    m_inLayout = false;
    update();
}

void EditorCtrl::prepareFonts()
{
    const QFontMetrics metrics(editorFont);
    // The cell is the advance of a zero in whole pixels, and the other characters are placed on
    // that grid.
    charWidth = metrics.horizontalAdvance(QLatin1Char('0'));
    ascent = metrics.ascent();
    descent = metrics.descent() + 1;
    QFont bold = editorFont;
    bold.setBold(true);
    // Letter spacing rounds every advance to the whole cell, so that a text
    // lands on the cells one character at a time would.
    auto spaced = [this](const QFont& font) {
        QFont cells = font;
        // If a zero advances 8.6 pixels and the cell is 9, each character gets 0.4 more, so ten of
        // them take 90 pixels and not 86. The bold font is corrected by its own advance and lands
        // on the same cells.
        const qreal advance = QFontMetricsF(font).horizontalAdvance(QLatin1Char('0'));
        cells.setLetterSpacing(QFont::AbsoluteSpacing, charWidth - advance);
        return cells;
    };
    m_drawFont = spaced(editorFont);
    m_boldFont = spaced(bold);

    m_glyphSets[0].font = QRawFont::fromFont(editorFont);
    m_glyphSets[1].font = QRawFont::fromFont(bold);
    m_shownChars.resize(256);
    for (int code = 0; code < 256; ++code) {
        const QChar ch(code);
        // Chosen by the regular font for both sets, so a byte shows the same character in regular
        // and bold.
        m_shownChars[code] = code < 0x20 || !m_glyphSets[0].font.supportsCharacter(ch) ? QLatin1Char('.') : ch;
    }
    const QString digits = QStringLiteral("0123456789ABCDEF");
    for (GlyphSet& set : m_glyphSets) {
        const QVector<quint32> digitGlyphs = set.font.glyphIndexesForString(digits);
        // m_shownChars holds one character for each byte value in order, so the glyph list can be
        // indexed by the byte itself.
        const QVector<quint32> charGlyphs = set.font.glyphIndexesForString(m_shownChars);
        const quint32 dot = set.font.glyphIndexesForString(QStringLiteral(".")).value(0);
        for (int i = 0; i < 16; ++i)
            set.digits[i] = digitGlyphs.value(i);
        // Glyph 0 means that the font lacks the character, which can happen in the bold font
        // although the regular one has it; the dot takes its place.
        for (int i = 0; i < 256; ++i)
            set.chars[i] = charGlyphs.value(i) != 0 ? charGlyphs.value(i) : dot;
    }
}

void EditorCtrl::placeScrollBars()
{
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // The strip on the right is reserved even while the vertical bar is hidden, so its coming and
    // going does not change the space. The bottom strip is taken only when the content is wider
    // than the window.
    rightReserve = extent;
    bottomReserve = width() < contentWidth() ? extent : 0;
    updateScrollScale();
    // A taller window may leave the top row past the last full screen.
    viewport.setTopRow(qMin(viewport.topRow(), viewport.lastTopRow()));

    const bool vertical = viewport.rowCount > quint64(visibleRowCount());
    if (vertical) {
        m_vScrollBar->setRange(0, sliderMaximum());
        m_vScrollBar->setSingleStep(1);
        // With a scale other than 1.0 one slider step stands for more than one row, so a page in
        // rows would be far too much.
        m_vScrollBar->setPageStep(scrollScale == 1.0 ? qMax(visibleRowCount(), 1) : 1);
        m_vScrollBar->setGeometry(width() - extent, headerHeight(), extent, height() - headerHeight() - bottomReserve);
        m_vScrollBar->setValue(sliderValue());
        m_vScrollBar->show();
    } else {
        m_vScrollBar->setValue(0);
        m_vScrollBar->hide();
    }
    if (bottomReserve > 0) {
        const int cell = qMax(charWidth, 1);
        // Counts in cells, rounded up so that the right edge can be reached: content 1000, width
        // 900 and cell 9 give 108 / 9 = 12 steps, or 108 pixels.
        m_hScrollBar->setRange(0, qMax((contentWidth() + cell - width() - 1) / cell, 0));
        m_hScrollBar->setGeometry(0, height() - bottomReserve, width() - (vertical ? extent : 0), bottomReserve);
        m_hScrollBar->show();
    } else {
        // Going back to 0 also clears the sideways offset, through onHorizontalValue.
        m_hScrollBar->setValue(0);
        m_hScrollBar->hide();
    }
}

void EditorCtrl::fitReadErrorFont()
{
    const Column* hex = visibleColumn(HexColumn);
    if (!hex)
        return;
    // The text has to stay narrower than the column less both margins; the first size that reaches
    // this width ends the loop.
    const int room = hex->width - 2 * m_readErrorMargin;
    const int start = m_readErrorFont.pointSize();
    int fitting = start;
    qreal spacing = m_readErrorFont.letterSpacing();
    // Grows while the text fits; never shrinks below the size it had.
    for (int size = start + 1; size < 400; ++size) {
        QFont trial = m_readErrorFont;
        trial.setPointSize(size);
        spacing = 0.1 * size;
        trial.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
        if (QFontMetrics(trial).horizontalAdvance(m_readErrorText) >= room)
            break;
        fitting = size;
    }
    m_readErrorFont.setPointSize(fitting);
    m_readErrorFont.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
}

// --- Display options and settings ----------------------------------------

QFont EditorCtrl::defaultFont()
{
    QFont defaults(QString::fromLatin1(kDefaultFontFamily), kDefaultFontSize);
    // Lets Qt pick another fixed-pitch font where the family is not installed.
    defaults.setStyleHint(QFont::Monospace);
    return defaults;
}

void EditorCtrl::setDisplayFont(const QFont& displayFont)
{
    editorFont = displayFont;
    updateLayout();
    updateGeometry();
}

void EditorCtrl::setVisibleColumns(int mask)
{
    // The hex column cannot be switched off: switchArea and the move below rely on it as the
    // column to fall back on.
    columns.visibleColumns = mask | HexColumn;
    // A caret in a column that is being hidden would be lost from view, so it moves to hex. An
    // area of 0 is left alone, as it marks an unreadable byte.
    if (caret.area != 0 && !(columns.visibleColumns & caret.area)) {
        caret.area = HexColumn;
        m_activeArea = HexColumn;
    }
    updateLayout();
    updateGeometry();
}

void EditorCtrl::setHexOffsets(bool on)
{
    hexOffsets = on;
    updateLayout();
    emit stateChanged(hexOffsets, !m_editable, bigEndian);
}

void EditorCtrl::setBigEndian(bool on)
{
    // The byte order alters characters but no widths, so a repaint is enough and the layout is
    // kept.
    bigEndian = on;
    update();
    emit stateChanged(hexOffsets, !m_editable, bigEndian);
}

// Sets the fields only; the caller has to count the rows and lay out afterwards, as the
// constructor does through resetView.
void EditorCtrl::resetDefaults()
{
    editorFont = defaultFont();
    bytesPerLine = kDefaultBytes;
    wheelRows = 3;
    pageFactor = 1;
    hexOffsets = false;
    columns.visibleColumns = kDefaultColumns;
    columns.groupSize = kDefaultGroup;
}

void EditorCtrl::loadXml(SettingsXmlElement root)
{
    const SettingsXmlElement element = root.child(QStringLiteral("hex-editor"));
    const SettingsXmlElement fontElement = element.child(QStringLiteral("font"));
    const SettingsXmlElement view = element.child(QStringLiteral("viewport"));
    QFont loaded(fontElement.readString({QStringLiteral("name"), QString::fromLatin1(kDefaultFontFamily)}),
                 fontElement.readUInt16({QStringLiteral("size"), kDefaultFontSize}));
    // The saved settings hold no style, so a plain upright face is set whatever the family would
    // give.
    loaded.setItalic(false);
    loaded.setWeight(QFont::Normal);
    loaded.setStyleHint(QFont::Monospace);
    editorFont = loaded;
    // Taken before bytesPerLine changes, because the caret is kept as row and column: offset 100
    // is row 6, column 4 at 16 bytes per line but row 10, column 0 at 10.
    const quint64 caretOffset = caret.offset();
    hexOffsets = view.readBool({QStringLiteral("hex-offset"), false});
    wheelRows = view.readUInt16({QStringLiteral("wheel"), 3});
    pageFactor = view.readUInt16({QStringLiteral("page"), 1});
    // A row of no bytes cannot be shown: old settings with 0 get the default.
    bytesPerLine = view.readUInt8({QStringLiteral("bytes"), kDefaultBytes});
    if (bytesPerLine == 0)
        bytesPerLine = kDefaultBytes;
    columns.visibleColumns = view.readUInt8({QStringLiteral("columns"), kDefaultColumns}) | HexColumn;
    columns.groupSize = view.readUInt8({QStringLiteral("group"), kDefaultGroup});

    // The rows follow the new width; the caret keeps its byte.
    const quint64 top = viewport.topOffset;
    recountRows();
    // Moved down to the start of a row in the new width: a top of 48 becomes 40 at 20 bytes per
    // line.
    viewport.topOffset = top - top % bytesPerLine;
    caret.row = caretOffset / bytesPerLine;
    caret.column = quint8(caretOffset % bytesPerLine);
    // An open area has no last byte to compare with, so it is tested first. A top beyond the data
    // goes back to the last full screen.
    if (!viewport.viewArea.isOpen() && viewport.topOffset > viewport.viewArea.last())
        viewport.setTopRow(viewport.lastTopRow());
    refreshView(false);
    updateLayout();
    updateGeometry();
    update();
}

void EditorCtrl::saveXml(SettingsXmlElement root, bool flush)
{
    const SettingsXmlElement element = root.child(QStringLiteral("hex-editor"));
    element.child(QStringLiteral("font")).writeAttribute(QStringLiteral("size"), editorFont.pointSize());
    const SettingsXmlElement view = element.child(QStringLiteral("viewport"));
    view.writeAttribute(QStringLiteral("hex-offset"), hexOffsets);
    view.writeAttribute(QStringLiteral("wheel"), wheelRows);
    view.writeAttribute(QStringLiteral("page"), pageFactor);
    view.writeAttribute(QStringLiteral("bytes"), int(bytesPerLine));
    view.writeAttribute(QStringLiteral("columns"), columns.visibleColumns);
    view.writeAttribute(QStringLiteral("group"), int(columns.groupSize));
    // Without flush the attributes are set and saving is left to the caller.
    if (flush)
        element.save();
}

// --- Marks from the side panels ------------------------------------------

void EditorCtrl::setBookmarkSource(BookmarkSource* source)
{
    // The bookmark source and the item model are separate interfaces, and a cast across finds the
    // model if the object is both. The old one is disconnected so that it no longer repaints this
    // view.
    if (auto* previous = dynamic_cast<QAbstractItemModel*>(m_bookmarks))
        disconnect(previous, nullptr, this, nullptr);
    m_bookmarks = source;
    if (auto* model = dynamic_cast<QAbstractItemModel*>(source)) {
        auto repaint = [this] { update(); };
        connect(model, &QAbstractItemModel::dataChanged, this, repaint);
        connect(model, &QAbstractItemModel::rowsInserted, this, repaint);
        connect(model, &QAbstractItemModel::rowsRemoved, this, repaint);
        connect(model, &QAbstractItemModel::modelReset, this, repaint);
    }
    updateActions();
    update();
}

void EditorCtrl::setShowBookmarks(bool on)
{
    m_showBookmarks = on;
    update();
}

void EditorCtrl::setSearchHighlight(const SearchHighlight& highlight)
{
    m_searchHits = highlight;
    update();
}

void EditorCtrl::setShowSearchHits(bool on)
{
    m_showSearchHits = on;
    update();
}

void EditorCtrl::setMarkFileSectors(bool on)
{
    m_markFileSectors = on;
    update();
}

// --- Templates and positions ---------------------------------------------

void EditorCtrl::onGoToOffset(qulonglong offset)
{
    caret.setOffset(offset);
    // Forced, so that a jump to the current position is reported as well. The focus then comes
    // back from the panel that asked for the jump, and keys go to the data again.
    refreshView(true);
    setFocus();
}

void EditorCtrl::onBookmarkSelected(const BookmarksModel::Bookmark& bookmark)
{
    // An offset of -1 marks a bookmark without a position; converted to unsigned it would become a
    // huge offset.
    if (bookmark.offset != -1 && bookmark.enabled)
        onGoToOffset(qulonglong(bookmark.offset));
}

void EditorCtrl::onTemplateNodeActivated(qulonglong address)
{
    onGoToOffset(address);
    update();
}

void EditorCtrl::setTemplate(Templates::Model* model)
{
    m_overlay.setModel(model);
    m_overlay.rebuild();
    // No template is entered as offset 0 and type 0, the same 0 that refreshView uses for a plain
    // position.
    m_history.push(model ? model->primaryOffset() : 0, model ? int(model->type()) : 0);
    updateActions();
    update();
}

void EditorCtrl::onTemplateOffsetChanged(qulonglong offset, bool)
{
    m_overlay.rebuild();
    caret.setOffset(offset);
    refreshView(true);
    setFocus();
    update();
}

// Marks the chosen field and scrolls its row into view; the caret stays where it is. A null node
// clears the selected field.
void EditorCtrl::onTemplateNodeSelected(Templates::Node* node, Templates::Context context)
{
    m_overlay.selectedField = node ? node->id : -1;
    // A given context wins. A node without one keeps the context from before, and only a call with
    // neither clears it.
    if (context != Templates::NoContext)
        m_overlay.selectionContext = context;
    else if (!node)
        m_overlay.selectionContext = Templates::NoContext;
    const bool primary = m_overlay.selectionContext != Templates::CopyContext;
    const FieldMark selected = m_overlay.mark(m_overlay.selectedField, primary);
    Templates::Model* model = m_overlay.model();
    if (!selected.isNull() && selected.offset >= 0 && bytesPerLine != 0) {
        // Field offsets count from the start of the template or of its copy. With base 512, field
        // offset 40 and 16 bytes per line the row is 552 / 16 = 34.
        const quint64 base = model ? (primary ? model->primaryOffset() : model->copyOffset()) : 0;
        viewport.ensureRowVisible((base + quint64(selected.offset)) / bytesPerLine);
    }
    update();
}

void EditorCtrl::onColoringChanged(Templates::Coloring coloring)
{
    m_overlay.coloring = coloring;
    update();
}

// --- Events --------------------------------------------------------------

bool EditorCtrl::event(QEvent* event)
{
    if (!m_storage)
        return QWidget::event(event);
    // Accepting the override makes Qt deliver the key as an ordinary key press to the editor,
    // where a shortcut would otherwise take it.
    if (event->type() == QEvent::ShortcutOverride && acceptsKeyItself(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Caught here because QWidget uses Tab to move the focus before a key handler sees it.
        // Ctrl+Tab is left to others, and with the caret's row scrolled out of sight Tab moves the
        // focus as usual.
        const bool tab = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ControlModifier);
        if ((tab || key->key() == Qt::Key_Backtab) && viewport.isRowVisible(caret.row)) {
            switchArea(key->key() == Qt::Key_Backtab);
            return true;
        }
    } else if (event->type() == QEvent::ToolTip) {
        if (showToolTip(static_cast<QHelpEvent*>(event)))
            return true;
    }
    return QWidget::event(event);
}

void EditorCtrl::switchArea(bool backwards)
{
    const int shown = columns.visibleColumns;
    const bool text = shown & TextColumn;
    const bool unicode = shown & UnicodeColumn;
    const int from = caret.area != 0 ? caret.area : m_activeArea;
    // Forwards the order is hex, text, Unicode and round to hex; backwards it is the reverse.
    // Hidden columns are skipped, and with hex alone the caret stays.
    int to = HexColumn;
    if (!backwards) {
        if (from == HexColumn)
            to = text ? TextColumn : unicode ? UnicodeColumn : HexColumn;
        else if (from == TextColumn)
            to = unicode ? UnicodeColumn : HexColumn;
    } else {
        if (from == HexColumn)
            to = unicode ? UnicodeColumn : text ? TextColumn : HexColumn;
        else if (from == UnicodeColumn)
            to = text ? TextColumn : HexColumn;
    }
    // A Unicode character covers two bytes, so the caret moves to the first of the pair: column 5
    // becomes 4.
    if (to == UnicodeColumn)
        caret.column &= quint8(~1);
    caret.nibble = 0;
    caret.area = to;
    m_activeArea = to;
    update();
}

// A bookmark's text goes before a template's. The result tells event whether the tip was dealt
// with here.
bool EditorCtrl::showToolTip(QHelpEvent* help)
{
    bool accepted = false;
    if (m_bookmarks) {
        const QString text = bookmarkToolTip(help->pos());
        if (!text.isEmpty()) {
            QToolTip::showText(help->globalPos(), text, this);
            accepted = true;
        } else {
            QToolTip::hideText();
        }
    }
    if (!accepted && m_overlay.model() && m_overlay.coloring.enabled) {
        const QString text = templateToolTip(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        // With template coloring on, the event is taken even when there is no text, since the old
        // tip has just been hidden.
        return true;
    }
    return accepted;
}

QString EditorCtrl::bookmarkToolTip(const QPoint& point) const
{
    Caret hit;
    if (!m_bookmarks || point.y() <= headerHeight() || !hitTest(point, hit) || hit.area == OffsetColumn)
        return QString();
    // Both ends of the range are the same offset, which asks for the bookmarks on this one byte;
    // if there are several, the first is shown.
    const quint64 offset = hit.offset();
    const QVector<BookmarkSource::Bookmark> found = m_bookmarks->bookmarksIn(offset, offset);
    if (found.isEmpty())
        return QString();
    const BookmarkSource::Bookmark& mark = found.first();
    // The tip is rich text, so the name is escaped and cannot act as markup.
    return QStringLiteral("<span><b>%1</b> [%2]</span>")
        .arg(mark.name.toHtmlEscaped(), mark.enabled ? tr("Enabled") : tr("Disabled"));
}

QString EditorCtrl::templateToolTip(const QPoint& point) const
{
    Caret hit;
    if (point.y() <= headerHeight() || !hitTest(point, hit) || hit.area == OffsetColumn)
        return QString();
    // Where the outlines of the template and its copy overlap, the template itself is named.
    const FieldMark* mark = outlineAt(point, true);
    if (!mark)
        mark = outlineAt(point, false);
    return mark ? m_overlay.fieldToolTip(*mark) : QString();
}

bool EditorCtrl::eventFilter(QObject* watched, QEvent* event)
{
    // The bar's own wheel handling is replaced, so that the wheel moves by the same number of rows
    // over the bar as over the data.
    if (watched == m_vScrollBar && event->type() == QEvent::Wheel) {
        wheelEvent(static_cast<QWheelEvent*>(event));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void EditorCtrl::wheelEvent(QWheelEvent* event)
{
    const QPoint angle = event->angleDelta();
    // Falls back on the sideways angle when there is no vertical one. Only the sign counts below,
    // so the size of the angle does not change the step.
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    event->accept();
    if (delta == 0)
        return;
    qint64 rows = wheelRows;
    // Shift is tested first and wins over Ctrl: one row with Shift, pageFactor screens with Ctrl,
    // wheelRows otherwise.
    if (event->modifiers() & Qt::ShiftModifier)
        rows = 1;
    else if (event->modifiers() & Qt::ControlModifier)
        rows = qint64(visibleRowCount()) * pageFactor;
    // Turning the wheel away from the user scrolls up.
    scrollRows(delta > 0 ? -rows : rows);
}

void EditorCtrl::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_autoScrollTimer) {
        QWidget::timerEvent(event);
        return;
    }
    // Gives 0 when the drag point calls for no scrolling. The selection is extended after the
    // scroll, so that it reaches the row now under the point.
    const int rows = autoScrollRows(m_dragPoint.y());
    if (rows != 0)
        scrollRows(rows);
    dragSelect(m_dragPoint);
}

void EditorCtrl::resizeEvent(QResizeEvent*)
{
    updateLayout();
}

void EditorCtrl::focusInEvent(QFocusEvent*)
{
    update();
}

void EditorCtrl::focusOutEvent(QFocusEvent*)
{
    update();
}

// --- Scroll bars ---------------------------------------------------------

void EditorCtrl::onVerticalAction(int action)
{
    qint64 rows = 0;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: rows = 1; break;
    case QAbstractSlider::SliderSingleStepSub: rows = -1; break;
    case QAbstractSlider::SliderPageStepAdd: rows = pageFactor; break;
    case QAbstractSlider::SliderPageStepSub: rows = -pageFactor; break;
    default: return;
    }
    // One step of a scaled bar covers several rows: at a scale of 2.5 a step of 1 becomes 2 rows,
    // as the fraction is cut off.
    if (scrollScale != 1.0)
        rows = qint64(double(rows) * scrollScale);
    scrollRows(rows);
    // The bar takes our position rather than its own step.
    m_vScrollBar->setSliderPosition(sliderValue());
}

void EditorCtrl::onVerticalSliderMoved(int position)
{
    // Held while the top row is set, so that a refresh started by that cannot move the slider
    // under the user's hand.
    if (!m_refreshGuard.tryAcquire())
        return;
    viewport.xOffset = -(m_hScrollBar->value() * charWidth);
    viewport.setTopRow(topRowForSlider(position));
    // Released before refreshView, which would otherwise find the guard taken and do no more than
    // repaint.
    m_refreshGuard.release();
    refreshView(false);
}

void EditorCtrl::onHorizontalValue(int value)
{
    // Negative, since the content moves left as the bar moves right.
    viewport.xOffset = -(value * charWidth);
    update();
}

void EditorCtrl::showStorageError(const QString& message)
{
    // The message may contain names and line breaks, so it goes through boxText first.
    Message::showMessage(tr("Error"), boxText(message), QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok, 0,
                         nullptr);
}

}
