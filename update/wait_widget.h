#pragma once

// A small busy indicator: twelve dots on a circle, the highlight moving on one
// dot every 60 ms. Hidden until started; a spinner nobody keeps alive stops
// itself 3 s after it was made.

#include <QWidget>

class QTimer;

namespace Update {

class wait_widget : public QWidget {
    Q_OBJECT
public:
    explicit wait_widget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    void start() { init(); }
    bool isRunning() const { return running; }
    int currentStep() const { return step; }
    // The drawing is 80 units across the smaller side.
    static qreal drawingScale(const QSize& size);

public slots:
    void stop();

protected:
    void paintEvent(QPaintEvent* event) override;

private slots:
    void init();
    void timerUpdate();

private:
    QTimer* timer = nullptr;
    int step = 0;
    bool running = false;
};

}
