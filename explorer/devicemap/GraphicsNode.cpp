/*
 * Runs the two timers of a map item, for the blinking label and the step animation, and keeps the
 * hover flag. Starting one records clockNow(); timerEvent tells them apart by id, advances the
 * state, stops a timer whose duration is over and repaints. An id of 0 means not running.
 */
#include "devicemap/GraphicsNode.h"

#include <QElapsedTimer>
#include <QTimerEvent>
#include <QToolTip>

GraphicsNode::GraphicsNode(quint32 style, QGraphicsItem* parent) : QGraphicsObject(parent), IDeviceViewStyle(style)
{
    setAcceptHoverEvents(true);
}

GraphicsNode::~GraphicsNode()
{
    stopLabelTimer();
    stopStepTimer();
}

void GraphicsNode::refresh()
{
    update(QRectF());
}

qint64 GraphicsNode::clockNow() const
{
    // One clock for all items, started at the first call: its values are only good for
    // differences.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

void GraphicsNode::stopLabelTimer()
{
    if (m_label.timerId)
        killTimer(m_label.timerId);
    m_label.timerId = 0;
}

void GraphicsNode::showState(const QString& text, const QColor& color)
{
    stopLabelTimer();
    m_label.text = text.toUpper();
    m_label.color = color;
    m_label.visible = true;
    m_label.duration = -1;
    m_label.stays = true;
    refresh();
}

void GraphicsNode::blinkState(const QString& text, const QColor& color, int milliseconds, bool stays)
{
    stopLabelTimer();
    m_label.text = text.toUpper();
    m_label.color = color;
    m_label.stays = stays;
    m_label.duration = milliseconds;
    // The text first appears at the first tick, half a second later.
    m_label.visible = false;
    m_label.timerId = startTimer(LabelInterval, Qt::CoarseTimer);
    m_label.started = clockNow();
    refresh();
}

void GraphicsNode::clearState()
{
    stopLabelTimer();
    m_label.duration = 0;
    m_label.text.clear();
    refresh();
}

void GraphicsNode::startStepTimer(int duration)
{
    // A running animation keeps its duration and start; the new duration is ignored.
    if (m_step.timerId)
        return;
    m_step.duration = duration;
    m_step.timerId = startTimer(StepInterval, Qt::CoarseTimer);
    m_step.started = clockNow();
}

void GraphicsNode::stopStepTimer()
{
    if (m_step.timerId)
        killTimer(m_step.timerId);
    m_step.timerId = 0;
}

void GraphicsNode::timerEvent(QTimerEvent* event)
{
    const int id = event->timerId();
    if (id == 0)
        return;
    if (id == m_label.timerId) {
        m_label.visible = !m_label.visible;
        // Checked only on a tick, so the blinking can outlast its duration by about one interval.
        // A negative duration never ends.
        if (m_label.duration >= 0 && clockNow() - m_label.started > m_label.duration) {
            stopLabelTimer();
            // Blinking over, the label stays until cleared, or goes now.
            m_label.visible = true;
            if (!m_label.stays)
                m_label.text.clear();
        }
    } else if (id == m_step.timerId) {
        m_step.toggle = !m_step.toggle;
        m_step.step = m_step.step < m_step.limit ? m_step.step + 1 : 0;
        if (m_step.duration >= 0 && clockNow() - m_step.started > m_step.duration)
            stopStepTimer();
    } else {
        // Not one of the two timers: nothing changed, so no repaint.
        return;
    }
    refresh();
}

void GraphicsNode::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    m_hovered = true;
    QGraphicsObject::hoverEnterEvent(event);
}

void GraphicsNode::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    m_hovered = false;
    QToolTip::hideText();
    QGraphicsObject::hoverLeaveEvent(event);
}
