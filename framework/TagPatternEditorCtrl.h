#pragma once

// The name-pattern editor of option pages: a caption, a plain-text editor
// holding the pattern and an "Insert Name Tag" selector with the tags of the
// chosen groups.

#include <QStringList>
#include <QWidget>

class QComboBox;
class QLabel;
class QPlainTextEdit;

class TagPatternEditorCtrl : public QWidget {
    Q_OBJECT
public:
    explicit TagPatternEditorCtrl(QWidget* parent = nullptr);

    void setLabel(const QString& text);
    QString label() const;
    void showTagSelector(const QStringList& groups);
    QStringList tagGroups() const { return m_groups; }
    QString pattern() const;
    void setPattern(const QString& pattern);
    QPlainTextEdit* editor() const { return m_editor; }

signals:
    void completeChanged();

private:
    void insertTag(int index);

    QLabel* m_label;
    QPlainTextEdit* m_editor;
    QComboBox* m_selector;
    QStringList m_groups;
};
