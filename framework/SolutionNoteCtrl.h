#pragma once

// The note line of option pages: a sign and a rich text, shown while there
// is something to say.

#include <QWidget>

class QLabel;

class SolutionNoteCtrl : public QWidget {
    Q_OBJECT
public:
    // Kinds: 0x200 error, 0x100 stop, 0x80 forbidden, 0x40 warning, 0x10 check, 0x20 info.
    explicit SolutionNoteCtrl(QWidget* parent = nullptr);

    void showNote(quint32 kinds, const QString& text);
    QString text() const;
    quint32 kinds() const { return m_kinds; }
    // Resource path of the sign shown, empty when none.
    QString sign() const { return m_sign; }

private:
    QLabel* m_icon;
    QLabel* m_text;
    quint32 m_kinds = 0;
    QString m_sign;
};
