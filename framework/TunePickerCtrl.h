#pragma once

// The row with which the user picks the tune of one sound event: a caption, a
// combo of the event's built-in tunes with one entry for an audio file of the
// user's own, a browse button for that file and a play button.

#include "Sounds.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QToolButton;

class TunePickerCtrl : public QWidget {
    Q_OBJECT
public:
    explicit TunePickerCtrl(QWidget* parent = nullptr);

    // Fills the combo with the event's tunes and selects its current one; a
    // current file that is no built-in tune shows on the user's entry.
    void setTunes(const SoundPlayer::Tune& tune);
    // The user's path on the user's entry, else the entry's file.
    QString selectedTune() const;

    QLabel* label() const { return m_label; }
    QComboBox* combo() const { return m_combo; }
    QToolButton* browseButton() const { return m_browse; }
    QToolButton* playButton() const { return m_play; }

signals:
    void completeChanged();

public slots:
    void onTextChanged(const QString& text);
    void onCurrentIndexChanged(int index);
    void onBrowse();
    void onPlay();

private:
    void updateState();
    bool onUserEntry() const;

    QLabel* m_label;
    QComboBox* m_combo;
    QToolButton* m_browse;
    QToolButton* m_play;
};
