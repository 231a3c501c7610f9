#pragma once

// The tool bar in which the user types file-name masks ("*.jpg; report?.doc")
// that filter a file browser. It turns the text into the browser's name
// filter and emits it, and remembers the texts used, offered as completions.

#include "NodeFilter.h"

#include <QMap>
#include <QStringList>
#include <QToolBar>

class QAction;
class QCompleter;
class QLineEdit;

class FilterBarCtrl : public QToolBar {
    Q_OBJECT
public:
    explicit FilterBarCtrl(QWidget* parent = nullptr);

    // Ctrl+F: not on the bar; the host adds it to the widget where the key shall work.
    QAction* focusAction;

    QLineEdit* edit() const { return m_edit; }
    // "apply", "filter_case", "hide_empty" and "reset"; null for another name.
    QAction* namedAction(const QString& name) const { return m_actions.value(name); }
    QStringList history() const { return m_history; }

    // The filter of the text and options as they stand.
    static NodeFilter buildFilter(const QString& text, bool caseSensitive, bool hideEmpty);

signals:
    void triggerFilter(NodeFilter& filter);

public slots:
    void onTriggered(QAction* action);
    void onTriggeredAdvanced(QAction* action);
    void onTriggeredGetFocus();
    void onReturnPressed();

private:
    NodeFilter& build();
    void apply();
    void remember(const QString& text);

    QMap<QString, QAction*> m_actions;
    QLineEdit* m_edit;
    QCompleter* m_completer = nullptr;
    QStringList m_history;
};
