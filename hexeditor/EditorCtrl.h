#pragma once

// The central widget of a hex editor window: the bytes of one storage in up
// to four columns (offset, hexadecimal, text, Unicode) with the caret, the
// selection, pending changes, unreadable sectors, bookmarks, search hits and
// the fields of the current structure template painted over them, and a
// history of visited positions for Back and Forward.
//
// The selection lives in the storage; the control sets it and relays the
// storage's selectionChanged. Nothing here writes bytes: edits go through
// editableLength(), which refuses offsets past the data.

#include "EditorMarks.h"
#include "FieldOverlay.h"
#include "Metrics.h"
#include "NavigationHistory.h"

#include "IWidgetActions.h"
#include "SettingsXml.h"
#include "templates/Coloring.h"
#include "templates/TemplateTypes.h"

#include <QFont>
#include <QRawFont>
#include <QSemaphore>
#include <QStaticText>
#include <QWidget>


class QHelpEvent;
class QScrollBar;
enum ResultCode : quint8;

namespace HexEditor {

class Storage;

namespace Templates {
class Model;
class Node;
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

    // Enables the control's commands from its state; they come with the
    // editing commands, so there is nothing to update yet.
    void updateActions();

public slots:
    void onGoToOffset(qulonglong offset);
    void setTemplate(HexEditor::Templates::Model* model);
    void onTemplateOffsetChanged(qulonglong offset, bool isPrimary);
    void onTemplateNodeSelected(HexEditor::Templates::Node* node, HexEditor::Templates::Context context);
    void onTemplateNodeActivated(qulonglong address);
    void onColoringChanged(HexEditor::Templates::Coloring coloring);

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

private slots:
    void onVerticalAction(int action);
    void onVerticalSliderMoved(int position);
    void onHorizontalValue(int value);
    void showStorageError(const QString& message);

private:
    struct PaintColors;
    struct RowBytes;
    class Painter;
    friend class NavigationHistory;

    static QFont defaultFont();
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

    Storage* m_storage;
    QStaticText m_header;
    QScrollBar* m_hScrollBar;
    QScrollBar* m_vScrollBar;
    int m_autoScrollTimer = 0;
    NavigationHistory m_history;
    // The unreadable-sector mark.
    int m_readErrorMargin = 40;
    QFont m_readErrorFont;
    QString m_readErrorText;
    FieldOverlay m_overlay;
    BookmarkSource* m_bookmarks = nullptr;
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
};

}
