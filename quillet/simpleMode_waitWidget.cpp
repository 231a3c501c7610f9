/*
 * Slides the block through two steps that feed each other: the timer asks for a repaint, and
 * paintEvent draws the block and then changes its position. The movement therefore follows the
 * paints and not the clock: Qt may merge several update() requests into one paint.
 */
#include "simpleMode_waitWidget.h"

#include <QPainter>
#include <QTimer>

simpleMode_waitWidget::simpleMode_waitWidget(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("simpleMode_waitWidget"));
    setWindowTitle(QStringLiteral("simpleMode_waitWidget"));
    resize(400, 300);
    // In a layout it may shrink to a bar three pixels high.
    setMinimumSize(0, 3);
    connect(m_timer, &QTimer::timeout, this, &simpleMode_waitWidget::timerUpdate);
}

void simpleMode_waitWidget::start()
{
    // The interval is read here, so a later setInterval takes effect only at the next start or
    // restart.
    m_timer->start(m_interval);
}

void simpleMode_waitWidget::restart()
{
    m_movingRight = true;
    m_position = 0;
    m_timer->start(m_interval);
}

void simpleMode_waitWidget::stop()
{
    m_timer->stop();
}

bool simpleMode_waitWidget::isRunning() const
{
    return m_timer->isActive();
}

void simpleMode_waitWidget::timerUpdate()
{
    update();
}

void simpleMode_waitWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(QBrush(QColor(66, 137, 192), Qt::SolidPattern));
    painter.drawRect(m_position, 0, m_blockWidth, height());

    // In a widget 300 wide with a block of 100 it turns back at 201, and on the left at -1.
    m_position += m_movingRight ? 1 : -1;
    // One pixel past either edge before it turns back.
    if (m_position > width() - m_blockWidth)
        m_movingRight = false;
    if (m_position < 0)
        m_movingRight = true;
}
