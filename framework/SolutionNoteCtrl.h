#pragma once

// The note line of option pages and their dialogs: a sign for the message
// level and a rich text, shown while there is something to say.

#include <QWidget>

class QHBoxLayout;
class QLabel;

class SolutionNoteCtrl : public QWidget {
    Q_OBJECT
public:
    explicit SolutionNoteCtrl(QWidget* parent = nullptr);

    // Keeps the level and text as the note's own, then shows them.
    void setNote(quint32 flags, const QString& text);
    // Shows a level (WidgetStatus message bits) and a text without keeping them.
    void showNote(quint32 flags, const QString& text);

    // When false, a bare Ok note is shown even without text.
    void setTextRequired(bool required) { m_textRequired = required; }
    bool textRequired() const { return m_textRequired; }

    quint32 noteFlags() const { return m_noteFlags; }
    QString noteText() const { return m_noteText; }
    // The level shown now.
    quint32 kinds() const { return m_shownFlags; }
    QString text() const;
    // Resource path of the sign shown, empty when none.
    QString sign() const { return m_sign; }
    // Top for a message of several lines, else vertically centred.
    Qt::Alignment signAlignment() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void alignSign();

    quint32 m_noteFlags = 0;
    quint32 m_shownFlags = 0;
    QString m_noteText;
    bool m_textRequired = true;
    QLabel* m_signLabel;
    QLabel* m_textLabel;
    QHBoxLayout* m_layout;
    QString m_sign;
};
