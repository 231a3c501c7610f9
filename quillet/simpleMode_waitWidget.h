#pragma once

// The busy indicator: a thin bar in which a block slides from side to side
// for as long as its timer runs. It shows that something goes on, not how far.

#include <QWidget>

class QTimer;

class simpleMode_waitWidget : public QWidget {
    Q_OBJECT
public:
    explicit simpleMode_waitWidget(QWidget* parent = nullptr);

    // Runs the timer without moving the block.
    void start();
    // Back to the left edge, moving right, and runs the timer.
    void restart();
    void stop();
    bool isRunning() const;

    int interval() const { return m_interval; }
    void setInterval(int milliseconds) { m_interval = milliseconds; }
    int blockWidth() const { return m_blockWidth; }
    void setBlockWidth(int pixels) { m_blockWidth = pixels; }
    int position() const { return m_position; }
    bool movingRight() const { return m_movingRight; }

public slots:
    void timerUpdate();

protected:
    // Each paint draws the block and moves it one pixel.
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* m_timer;
    int m_interval = 20;
    int m_blockWidth = 100;
    bool m_movingRight = true;
    int m_position = 0;
};
