#pragma once

// The name-pattern editor of option pages: a one-line text control in which a
// tag in braces is one unit, a button that opens a popup list of the tags of
// chosen groups, and a preview of the pattern with every tag replaced by its
// sample.

#include <QPlainTextEdit>
#include <QSemaphore>
#include <QStringList>
#include <QSyntaxHighlighter>
#include <QTreeWidget>
#include <QWidget>

class QLabel;
class QToolButton;

// Tags bold, and coloured while the control is enabled.
class TagPatternSyntaxHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit TagPatternSyntaxHighlighter(QTextDocument* document);

    bool coloured() const { return m_coloured; }
    void setColoured(bool on) { m_coloured = on; }

protected:
    void highlightBlock(const QString& text) override;

private:
    bool m_coloured = true;
};

class TagPatternTextCtrl : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TagPatternTextCtrl(QWidget* parent = nullptr);

    // Fixes the height at n lines; Return adds no line beyond them.
    void setLineCount(int n);
    int lineCount() const { return m_lineLimit; }
    TagPatternSyntaxHighlighter* highlighter() const { return m_highlighter; }

signals:
    void completeChanged();

public slots:
    void onCursorPositionChanged();
    void onTagSelected(const QString& tag);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void changeEvent(QEvent* event) override;

private:
    int m_lineLimit = -1;
    TagPatternSyntaxHighlighter* m_highlighter;
    QSemaphore m_guard{1};
    int m_lastPosition = 0;
};

// The popup list of tags: the rows of the named catalogue groups, under one
// heading per group when there are several.
class TagPatternSelector : public QTreeWidget {
    Q_OBJECT
public:
    TagPatternSelector(QWidget* parent, const QStringList& groups, QWidget* placeUnder = nullptr);

    QStringList groups() const { return m_groups; }

signals:
    void selectedTag(const QString& tag);

public slots:
    void onCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void onItemClicked(QTreeWidgetItem* item, int column);

protected:
    void timerEvent(QTimerEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fill();

    QStringList m_groups;
    QTreeWidgetItem* m_currentGroup = nullptr;
    QTreeWidgetItem* m_previous = nullptr;
    int m_collapseTimer = -1;
};

class TagPatternEditorCtrl : public QWidget {
    Q_OBJECT
public:
    explicit TagPatternEditorCtrl(const QString& caption = QString(), QWidget* parent = nullptr);

    void setLabel(const QString& caption);
    QString label() const;
    void showTagSelector(const QStringList& groups);
    void setLineCount(int n);
    void updatePreview();

    TagPatternTextCtrl* textCtrl() const { return m_text; }
    TagPatternSelector* tagSelector() const { return m_selector; }
    QToolButton* insertButton() const { return m_insert; }
    QLabel* previewLabel() const { return m_preview; }
    // The groups of the attached selector, empty without one.
    QStringList tagGroups() const;
    QString pattern() const { return m_text->toPlainText(); }
    void setPattern(const QString& pattern) { m_text->setPlainText(pattern); }

signals:
    void completeChanged();

public slots:
    void onInsertTag();
    void onTextChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QLabel* m_label;
    TagPatternTextCtrl* m_text;
    QToolButton* m_insert;
    QLabel* m_preview;
    TagPatternSelector* m_selector = nullptr;
};
