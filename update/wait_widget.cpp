#include "wait_widget.h"

#include <QPainter>
#include <QTimer>

namespace Update {

wait_widget::wait_widget(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , timer(new QTimer(this))
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("wait_widgetClass"));
    resize(381, 318);
    setWindowTitle(QStringLiteral("wait_widget"));
    connect(timer, &QTimer::timeout, this, &wait_widget::timerUpdate);
    hide();
    QTimer::singleShot(3000, this, &wait_widget::stop);
}

qreal wait_widget::drawingScale(const QSize& size)
{
    return qMin(size.width(), size.height()) / 80.0;
}

void wait_widget::init()
{
    show();
    running = true;
    timer->start(60);
}

void wait_widget::timerUpdate()
{
    update();
    step = step == 11 ? 0 : step + 1;
}

void wait_widget::stop()
{
    timer->stop();
    running = false;
    update();
    hide();
}

void wait_widget::paintEvent(QPaintEvent*)
{
    if (!running)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2, height() / 2);
    const qreal scale = drawingScale(size());
    painter.scale(scale, scale);
    painter.setPen(QPen(Qt::black, 1));
    for (int i = 0; i < 12; ++i) {
        int dot = 8;
        if (i == step) {
            painter.setBrush(Qt::red);
            dot = 12;
        } else if (step == i + 1) {
            painter.setBrush(Qt::blue);
            dot = 10;
        } else if (step == i + 2) {
            painter.setBrush(Qt::green);
        } else {
            painter.setBrush(Qt::white);
        }
        painter.drawEllipse(QRectF(15, 15, dot, dot));
        painter.rotate(30);
    }
}

}
