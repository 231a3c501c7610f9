#pragma once

// A short guided tour over a dialog: balloons that point at its controls one
// after the other, fading in, staying a while and fading out. The balloon is
// drawn on a transparent layer that covers the whole parent.

#include <QAbstractAnimation>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

class QLabel;

struct DialogTip {
    QWidget* target = nullptr;
    // (0, 0): point at the target's centre; else at its top-left plus this.
    QPoint offset;
    QString text;
    int displayTime = 0; // ms, fade-in included
};

class ToolTipCtrl : public QWidget {
    Q_OBJECT
public:
    static constexpr int balloonWidth = 300;

    explicit ToolTipCtrl(QWidget* parent = nullptr);
    ~ToolTipCtrl() override;

    bool isTourEnabled() const { return m_enabled; }
    void setTourEnabled(bool on) { m_enabled = on; }

    void showTips(const QList<DialogTip>& tips, int first, int delay);
    void showNext();
    void showTipFor(QWidget* target, const QString& text, int displayTime, const QPoint& offset);
    void showAt(const QPoint& anchor, const QString& text, int displayTime);
    void stop();

    int index() const { return m_index; }
    int position() const { return m_position; }
    QRect balloonRect() const { return m_balloonRect; }
    QRect targetRect() const { return m_targetRect; }
    QPoint anchor() const { return m_anchor; }
    QLabel* label() const { return m_label; }
    bool isWaiting() const { return m_startTimer != 0; }
    bool isDisplaying() const { return m_displayTimer != 0; }

public slots:
    void onStateChanged(QAbstractAnimation::State newState, QAbstractAnimation::State oldState);

protected:
    void timerEvent(QTimerEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fadeIn();
    void fadeOut();
    void killTimers();

    bool m_enabled = false;
    QLabel* m_label = nullptr;
    int m_position = 3;
    QRect m_targetRect;
    QRect m_balloonRect;
    QPoint m_anchor;
    QList<DialogTip> m_tips;
    int m_displayTimer = 0;
    int m_startTimer = 0;
    int m_index = -1;
};
