/*
 * Edits name patterns in which a tag in braces behaves as one character: it is selected, deleted
 * and replaced whole. The text control enforces this in its key and cursor handlers and reports
 * edits through completeChanged, on which the editor refreshes its preview. The editor also owns
 * an optional popup list; a click there emits selectedTag, which the text control answers by
 * inserting the tag. Until showTagSelector attaches a list, the insert button stays disabled.
 */
#include "TagPatternEditorCtrl.h"

#include "FileIcon.h"
#include "NameTags.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTimerEvent>
#include <QToolButton>

namespace {
// The screen point just below a control: where the tag popup opens.
QPoint popupPoint(const QWidget* control)
{
    return control->mapToGlobal(QPoint(0, control->geometry().bottom()));
}

// The tag that ends with the '}' at `close`: the index of its '{', or -1 when
// that brace has no partner.
int tagStartBefore(const QString& text, int close)
{
    // In "{a}b}" the brace at 4 finds '{' at 0, but the '}' at 2 already closed it, so the result
    // is -1; the brace at 2 yields 0. Testing open first matters for close == 0, where close - 1
    // would be -1 and make lastIndexOf search from the end of the text.
    const int open = text.lastIndexOf(QLatin1Char('{'), close);
    if (open < 0 || text.lastIndexOf(QLatin1Char('}'), close - 1) > open)
        return -1;
    return open;
}

// The tag that begins with the '{' at `open`: the index of its '}', or -1.
int tagEndAfter(const QString& text, int open)
{
    const int close = text.indexOf(QLatin1Char('}'), open + 1);
    if (close < 0)
        return -1;
    // Another '{' before the '}' means that this one has no partner: in "{a{b}" the brace at 0
    // gives -1, the one at 2 gives 4.
    const int nextOpen = text.indexOf(QLatin1Char('{'), open + 1);
    return nextOpen >= 0 && nextOpen < close ? -1 : close;
}
}

// ---------------------------------------------------------------------------
// Highlighter

TagPatternSyntaxHighlighter::TagPatternSyntaxHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}

void TagPatternSyntaxHighlighter::highlightBlock(const QString& text)
{
    // At least one character is required between the braces, so "{}" stays plain. The highlighter
    // passes one block at a time, so a tag cannot span lines.
    static const QRegularExpression tag(QStringLiteral("\\{([^}]+)\\}"));
    QTextCharFormat format;
    format.setFontWeight(75);
    if (m_coloured)
        format.setForeground(QColor(QStringLiteral("#006699")));
    QRegularExpressionMatchIterator matches = tag.globalMatch(text);
    while (matches.hasNext()) {
        // In "{Name}_{Date}" the matches are 6 characters at 0 and 6 characters at 7; the
        // underscore keeps the default format.
        const QRegularExpressionMatch match = matches.next();
        setFormat(match.capturedStart(), match.capturedLength(), format);
    }
}

// ---------------------------------------------------------------------------
// Text control

TagPatternTextCtrl::TagPatternTextCtrl(QWidget* parent)
    : QPlainTextEdit(parent), m_highlighter(new TagPatternSyntaxHighlighter(document()))
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    setUndoRedoEnabled(true);
    connect(this, &QPlainTextEdit::textChanged, this, &TagPatternTextCtrl::completeChanged);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &TagPatternTextCtrl::onCursorPositionChanged);
}

void TagPatternTextCtrl::setLineCount(int n)
{
    // The limit starts at -1, meaning none. It is also what lineCount() returns, which the editor
    // compares before rebuilding its layout.
    m_lineLimit = n;
    // With a line spacing of 16, one line gives 26 pixels. The height is computed only here, so a
    // later font change does not adjust it.
    setFixedHeight(n * fontMetrics().lineSpacing() + 10);
    setLineWrapMode(QPlainTextEdit::NoWrap);
}

void TagPatternTextCtrl::keyPressEvent(QKeyEvent* event)
{
    if (isReadOnly()) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    QTextCursor cursor = textCursor();
    // Line breaks count as one character in both the plain text and the document, so cursor
    // positions serve as indexes into this string.
    const QString text = toPlainText();
    const int p = cursor.position();
    switch (event->key()) {
    case Qt::Key_Backspace:
        // A tag goes whole; a '}' without its '{' is one character.
        if (!cursor.hasSelection() && p > 0 && text.at(p - 1) == QLatin1Char('}')) {
            // With the cursor at 4 in "a{b}", open is 1 and characters 1 to 3 go, leaving "a". The
            // return is needed because the base class would then delete one more character.
            const int open = tagStartBefore(text, p - 1);
            if (open >= 0) {
                cursor.setPosition(open);
                cursor.setPosition(p, QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
                setTextCursor(cursor);
                event->accept();
                return;
            }
        }
        break;
    case Qt::Key_Delete:
        if (!cursor.hasSelection() && p < text.size() && text.at(p) == QLatin1Char('{')) {
            const int close = tagEndAfter(text, p);
            if (close >= 0) {
                // Only selects the tag; the base class call at the end then deletes the selection
                // as it would any other.
                cursor.setPosition(close + 1, QTextCursor::KeepAnchor);
                setTextCursor(cursor);
            }
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Counts blocks, not wrapped rows. With a limit of 1 Return is always swallowed, since a
        // document has at least one block.
        if (m_lineLimit >= 0 && document()->blockCount() >= m_lineLimit) {
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TagPatternTextCtrl::onCursorPositionChanged()
{
    // setTextCursor below emits cursorPositionChanged again; the nested call finds the semaphore
    // taken and leaves, so the handler does not recurse.
    if (!m_guard.tryAcquire())
        return;
    const QString text = toPlainText();
    QTextCursor cursor = textCursor();
    const int p = cursor.position();
    // At position 0 nothing lies to the left, and a start of -1 would make lastIndexOf search from
    // the end instead.
    const int i = p > 0 ? text.lastIndexOf(QLatin1Char('{'), p - 1) : -1;
    const int j = p > 0 ? text.lastIndexOf(QLatin1Char('}'), p - 1) : -1;
    const int b = text.indexOf(QLatin1Char('{'), p);
    const int c = text.indexOf(QLatin1Char('}'), p);
    // Inside a tag only between a '{' and the '}' that closes it; a brace
    // without a partner leaves the cursor where it is.
    const bool inside = i >= 0 && c >= 0 && j < i && (b < 0 || c < b);
    if (inside) {
        // The cursor end of the selection goes where the user was heading, so the next arrow key
        // leaves the tag. In "x{ab}y", Right from 1 to 2 gives anchor 1 and cursor 5; Left from 5
        // to 4 gives anchor 5 and cursor 1.
        if (p > m_lastPosition) {
            cursor.setPosition(i);
            cursor.setPosition(c + 1, QTextCursor::KeepAnchor);
        } else {
            cursor.setPosition(c + 1);
            cursor.setPosition(i, QTextCursor::KeepAnchor);
        }
        setTextCursor(cursor);
    }
    // Where the cursor stands now, not where it was asked to go: Right on a
    // selected tag leaves the cursor after it without a notification, and
    // the next Left must still count as a move to the left.
    m_lastPosition = textCursor().position();
    m_guard.release();
}

void TagPatternTextCtrl::onTagSelected(const QString& tag)
{
    QTextCursor cursor = textCursor();
    // The cursor handler selects a tag the cursor enters, so choosing another from the list
    // replaces it rather than nesting inside it.
    cursor.removeSelectedText();
    cursor.insertText(tag);
    setTextCursor(cursor);
    setFocus();
    emit textChanged();
}

void TagPatternTextCtrl::insertFromMimeData(const QMimeData* source)
{
    // Covers both paste and drop: data without plain text, such as an image, is ignored.
    if (source && source->hasFormat(QStringLiteral("text/plain")))
        QPlainTextEdit::insertFromMimeData(source);
}

void TagPatternTextCtrl::changeEvent(QEvent* event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        // setColoured only stores the flag; existing text keeps its old colour until rehighlight
        // runs.
        m_highlighter->setColoured(isEnabled());
        m_highlighter->rehighlight();
    }
}

// ---------------------------------------------------------------------------
// Selector

TagPatternSelector::TagPatternSelector(QWidget* parent, const QStringList& groups, QWidget* placeUnder)
    : QTreeWidget(parent), m_groups(groups)
{
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setAlternatingRowColors(true);
    setAnimated(true);
    setIndentation(16);
    // The user cannot fold groups by hand; onCurrentItemChanged and timerEvent open and close them
    // through setExpanded.
    setItemsExpandable(false);
    setSortingEnabled(false);
    setFocusPolicy(Qt::NoFocus);
    setHeaderHidden(true);
    fill();
    if (placeUnder) {
        setFixedSize(placeUnder->width(), 200);
        move(popupPoint(placeUnder));
    }
    installEventFilter(this);
    connect(this, &QTreeWidget::currentItemChanged, this, &TagPatternSelector::onCurrentItemChanged);
    connect(this, &QTreeWidget::itemClicked, this, &TagPatternSelector::onItemClicked);
}

void TagPatternSelector::fill()
{
    // clear() deletes the items that m_currentGroup and m_previous may point to. That is harmless
    // from the constructor, where both are null; a refill at another time would have to reset them
    // and the collapse timer.
    clear();
    const NameTagGroups& catalogue = nameTagGroups();
    // Counts the names asked for, including unknown ones that are skipped below. onItemClicked
    // repeats this test to recognise headings, so the two must stay the same.
    const bool grouped = m_groups.size() >= 2;
    for (const QString& name : qAsConst(m_groups)) {
        const auto found = catalogue.constFind(name);
        if (found == catalogue.constEnd())
            continue;
        QTreeWidgetItem* group = nullptr;
        if (grouped) {
            group = new QTreeWidgetItem(this, {name});
            // Enabled but not selectable: a heading can still become the current item, which is
            // what opens its group.
            group->setFlags(Qt::ItemIsEnabled);
            QFont font = group->font(0);
            font.setBold(true);
            font.setItalic(true);
            group->setFont(0, font);
        }
        for (const NameTagInfo& row : *found) {
            auto* item = group ? new QTreeWidgetItem(group, {row.tag}) : new QTreeWidgetItem(this, {row.tag});
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        }
        if (group)
            group->setExpanded(false);
    }
}

void TagPatternSelector::onCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{
    // Only a heading with rows goes further; moving among the tags of a group opens and folds
    // nothing.
    if (!current || current->childCount() == 0)
        return;
    current->setExpanded(true);
    m_currentGroup = current;
    m_previous = previous;
    if (m_collapseTimer >= 0)
        killTimer(m_collapseTimer);
    // Folding the old group waits 200 ms, so the rows do not shift at the very moment the user
    // moves to a new heading.
    m_collapseTimer = startTimer(200);
}

void TagPatternSelector::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_collapseTimer) {
        QTreeWidget::timerEvent(event);
        return;
    }
    killTimer(m_collapseTimer);
    m_collapseTimer = -1;
    // The item left may be a tag, in which case its heading is folded. Going from a tag in one
    // group to the heading of another closes the first group; an ungrouped tag has no parent,
    // hence the null test.
    QTreeWidgetItem* fold = m_previous;
    if (fold && fold->childCount() == 0)
        fold = fold->parent();
    // The group just opened stays open when the user came from inside it.
    if (fold && fold != m_currentGroup)
        fold->setExpanded(false);
    m_previous = nullptr;
}

void TagPatternSelector::onItemClicked(QTreeWidgetItem* item, int)
{
    // The last test catches the heading of an empty group, which has no children and would
    // otherwise pass for a tag.
    if (!item || item->childCount() > 0 || (item->parent() == nullptr && m_groups.size() >= 2))
        return;
    // A user's tag written without braces cannot be inserted.
    if (!item->text(0).startsWith(QLatin1Char('{')))
        return;
    emit selectedTag(item->text(0));
    close();
}

bool TagPatternSelector::eventFilter(QObject* watched, QEvent* event)
{
    // Presses on rows go to the viewport, a child widget, and so reach the list normally. A press
    // delivered to the popup itself, or Escape, closes it and is consumed.
    if (watched == this) {
        const bool escape = event->type() == QEvent::KeyPress
                            && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
        if (event->type() == QEvent::MouseButtonPress || escape) {
            close();
            return true;
        }
    }
    return QTreeWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Editor

TagPatternEditorCtrl::TagPatternEditorCtrl(const QString& caption, QWidget* parent)
    : QWidget(parent),
      m_label(new QLabel(caption, this)),
      m_text(new TagPatternTextCtrl(this)),
      m_insert(new QToolButton(this)),
      m_preview(new QLabel(this))
{
    setProperty("cssClass", QStringLiteral("pattern-editor"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    m_label->setMinimumSize(60, 0);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_label->setBuddy(m_text);
    m_label->setVisible(!caption.isEmpty());
    m_insert->setObjectName(QStringLiteral("showSelector"));
    m_insert->setIcon(fileIcon(QStringLiteral(":/edit/code/insert")));
    m_insert->setToolTip(tr("Insert Name Tag"));
    m_insert->setFocusPolicy(Qt::NoFocus);
    m_insert->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    m_preview->setProperty("cssClass", QStringLiteral("pattern-preview"));
    m_preview->setMinimumSize(100, 0);
    m_preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    // Slots run in the order of connection, so the preview is up to date before the editor's own
    // completeChanged reaches its listeners.
    connect(m_text, &TagPatternTextCtrl::completeChanged, this, &TagPatternEditorCtrl::onTextChanged);
    connect(m_text, &TagPatternTextCtrl::completeChanged, this, &TagPatternEditorCtrl::completeChanged);
    connect(m_insert, &QToolButton::clicked, this, &TagPatternEditorCtrl::onInsertTag);

    for (QWidget* part : {static_cast<QWidget*>(m_text), static_cast<QWidget*>(m_insert), static_cast<QWidget*>(m_preview)})
        part->setEnabled(isEnabled());
    emit completeChanged();
    // Also builds the layout: the text control still has limit -1, so the early return for an
    // equal count does not apply.
    setLineCount(1);
    m_preview->show();
    emit completeChanged();
}

void TagPatternEditorCtrl::setLabel(const QString& caption)
{
    m_label->setText(caption);
    m_label->setVisible(!caption.isEmpty());
    emit completeChanged();
}

QString TagPatternEditorCtrl::label() const
{
    return m_label->text();
}

QStringList TagPatternEditorCtrl::tagGroups() const
{
    return m_selector ? m_selector->groups() : QStringList();
}

void TagPatternEditorCtrl::showTagSelector(const QStringList& groups)
{
    // At most one list is attached. Deleting the old one also drops its connection to the text
    // control, so a choice is inserted once. The new list stays hidden until onInsertTag shows it.
    if (m_selector) {
        m_selector->close();
        delete m_selector;
    }
    m_selector = new TagPatternSelector(this, groups, m_text);
    connect(m_selector, &TagPatternSelector::selectedTag, m_text, &TagPatternTextCtrl::onTagSelected);
    updatePreview();
}

void TagPatternEditorCtrl::setLineCount(int n)
{
    if (n == m_text->lineCount())
        return;
    m_text->setLineCount(n);
    // A widget accepts a new layout only after the old one is gone. Deleting it leaves the label,
    // text, button and preview alive, as they are children of the editor.
    delete layout();
    auto* column = new QVBoxLayout(this);
    column->setSpacing(4);
    column->setContentsMargins(0, 0, 0, 4);
    column->setSizeConstraint(QLayout::SetMaximumSize);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_label, 0, Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(m_text);
    row->addWidget(m_insert);
    column->addLayout(row);
    column->addWidget(m_preview);
    updatePreview();
}

void TagPatternEditorCtrl::updatePreview()
{
    // Both values go into one arg() call, so a "%1" or "%2" typed in the pattern is shown as it is
    // and not taken for a place marker.
    m_preview->setText(tr("Preview:%1%2").arg(QStringLiteral(" "), previewTagPattern(m_text->toPlainText())));
    m_insert->setEnabled(m_selector && isEnabled());
}

void TagPatternEditorCtrl::onTextChanged()
{
    updatePreview();
}

void TagPatternEditorCtrl::onInsertTag()
{
    if (!m_selector)
        return;
    setFocus();
    // Size and position are set at each opening, since the editor may have moved since the list
    // was attached.
    m_selector->setFixedSize(300, 200);
    m_selector->move(popupPoint(m_text));
    m_selector->show();
    // The list's NoFocus policy only stops focus by Tab or click; this explicit call still works
    // and lets Escape reach its event filter.
    m_selector->setFocus();
}

void TagPatternEditorCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The popup is a separate window placed only when opened, so it would not follow the new
    // geometry.
    if (m_selector)
        m_selector->close();
}

void TagPatternEditorCtrl::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The insert button is disabled by hand without a selector, so it does
    // not follow the editor on its own.
    if (event->type() == QEvent::EnabledChange)
        updatePreview();
}
