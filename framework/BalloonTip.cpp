/*
 * Runs a balloon tour on a layer laid over the parent widget: a tip is placed, faded in, held by a
 * timer, faded out and followed by the next. Control passes between timerEvent and onStateChanged:
 * the display timer starts the fade-out, and the end of the fade-out calls showNext. m_index holds
 * the tour's state; at -1 no tour is running, and a fade-out that ends then closes the layer. A
 * timer id of 0 means that the timer is not running. Losing the focus, or a resize while a timer
 * runs, ends the tour.
 */
#include "BalloonTip.h"

#include "Themes.h"

#include <QFocusEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QTimerEvent>

namespace {
const int kFadeMs = 1000;
// Distances in pixels along the body's edge, from its side to the two ends of the pointer's base,
// which is thus 60 wide.
const int kPointerNear = 16;
const int kPointerFar = 76;
// Strip of the balloon rectangle left to the pointer. It must stay below the 50 by which showAt
// insets the label, or the text would leave the body.
const int kPointerSide = 40;
}

ToolTipCtrl::ToolTipCtrl(QWidget* parent) : QWidget(parent), m_label(new QLabel(this))
{
    m_label->setWordWrap(true);
    m_label->setFont(QFont(QStringLiteral("Tahoma"), 10, QFont::Normal));
    // The layer covers the whole parent and would otherwise take the clicks meant for the controls
    // below it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::StrongFocus);
    // An explicitly hidden child stays hidden when its parent is shown.
    hide();
}

ToolTipCtrl::~ToolTipCtrl()
{
    // ~QWidget deletes a running fade, whose stop() would call back into this
    // half-destroyed object.
    for (auto* animation : findChildren<QPropertyAnimation*>(QString(), Qt::FindDirectChildrenOnly))
        disconnect(animation, nullptr, this, nullptr);
}

void ToolTipCtrl::showTips(const QList<DialogTip>& tips, int first, int delay)
{
    // A new tour replaces one that is pending or running.
    killTimers();
    // One before the first tip, because showNext advances before it looks.
    m_index = first - 1;
    m_tips = tips;
    if (delay > 0) {
        m_startTimer = startTimer(delay, Qt::CoarseTimer);
    } else if (m_index < m_tips.size()) {
        showNext();
    }
}

void ToolTipCtrl::showNext()
{
    ++m_index;
    // Targets are checked when their turn comes: with tip 1 hidden at that moment, the tour goes
    // from 0 to 2.
    while (m_index < m_tips.size() && (!m_tips[m_index].target || !m_tips[m_index].target->isVisible()))
        ++m_index;
    if (m_index >= m_tips.size()) {
        stop();
        return;
    }
    const DialogTip& tip = m_tips[m_index];
    showTipFor(tip.target, tip.text, tip.displayTime, tip.offset);
}

void ToolTipCtrl::showTipFor(QWidget* target, const QString& text, int displayTime, const QPoint& offset)
{
    if (!target || !target->isVisible())
        return;
    const QPoint local = offset.isNull() ? target->rect().center() : offset;
    QPoint anchor = target->mapToGlobal(local);
    m_targetRect = QRect();
    if (QWidget* parent = parentWidget()) {
        // From global to parent coordinates. These are also the layer's own, since showAt puts the
        // layer at the parent's (0, 0).
        anchor -= parent->mapToGlobal(QPoint(0, 0));
        m_targetRect = QRect(target->mapTo(parent, QPoint(0, 0)), target->size());
    }
    showAt(anchor, text, displayTime);
}

void ToolTipCtrl::showAt(const QPoint& anchor, const QString& text, int displayTime)
{
    m_label->setText(text);
    const QFontMetrics metrics(m_label->font());
    const int width = metrics.horizontalAdvance(text);
    // The text's one-line width gives the number of lines, and 60 is the label's insets of 50 and
    // 10. Text 650 wide with a line spacing of 16 gives (2 + 1) * 16 + 60 = 108.
    const int height = (width / balloonWidth + 1) * metrics.lineSpacing() + 60;
    const int x = anchor.x();
    const int y = anchor.y();
    m_anchor = anchor;
    m_position = 0;
    if (QWidget* parent = parentWidget()) {
        const bool right = x + balloonWidth < parent->width();
        const bool below = y + height < parent->height();
        // Bit 0 set means left of the anchor, bit 1 set means above it. In a parent of 800 x 600,
        // an anchor at (600, 100) has no room on the right (900) but has room below, so the
        // position is 1 and the balloon starts at x = 300.
        m_position = right ? (below ? 0 : 2) : (below ? 1 : 3);
        setGeometry(0, 0, parent->width(), parent->height());
    }
    const int left = (m_position == 0 || m_position == 2) ? x : x - balloonWidth;
    const int top = (m_position == 0 || m_position == 1) ? y : y - height;
    m_balloonRect = QRect(left, top, balloonWidth, height);
    const bool pointerOnTop = m_position < 2;
    m_label->setGeometry(m_balloonRect.adjusted(10, pointerOnTop ? 50 : 10, -10, pointerOnTop ? -10 : -50));
    show();
    raise();
    if (m_displayTimer)
        killTimer(m_displayTimer);
    // Started only after the layer has been sized and shown, because resizeEvent stops the tour
    // when a timer is running. The minimum of 1 matters for negative times: startTimer would
    // refuse them and the tip would never fade out.
    m_displayTimer = startTimer(qMax(1, displayTime), Qt::CoarseTimer);
    fadeIn();
}

void ToolTipCtrl::stop()
{
    // Reset before hiding: hide() can take the focus away, and focusOutEvent then calls stop
    // again, which finds nothing left to do.
    m_index = -1;
    killTimers();
    hide();
}

void ToolTipCtrl::killTimers()
{
    if (m_displayTimer)
        killTimer(m_displayTimer);
    if (m_startTimer)
        killTimer(m_startTimer);
    m_displayTimer = 0;
    m_startTimer = 0;
}

void ToolTipCtrl::fadeIn()
{
    // Holding the focus is what lets focusOutEvent notice that the user has moved on.
    setFocus();
    auto* effect = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", this);
    animation->setObjectName(QStringLiteral("fade_in"));
    animation->setDuration(kFadeMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::OutQuad);
    connect(animation, &QAbstractAnimation::stateChanged, this, &ToolTipCtrl::onStateChanged);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ToolTipCtrl::fadeOut()
{
    // A fade-in still running ends first, so that its shadow does not replace
    // the fade-out's effect afterwards.
    for (auto* running : findChildren<QPropertyAnimation*>(QStringLiteral("fade_in"), Qt::FindDirectChildrenOnly))
        running->stop();
    auto* effect = new QGraphicsOpacityEffect(this);
    // The animation has no start value and begins at the current opacity, which for a new effect
    // would be 0.7.
    effect->setOpacity(1.0);
    setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", this);
    animation->setObjectName(QStringLiteral("fade_out"));
    animation->setDuration(kFadeMs);
    animation->setEndValue(0.0);
    animation->setEasingCurve(QEasingCurve::OutQuad);
    connect(animation, &QAbstractAnimation::stateChanged, this, &ToolTipCtrl::onStateChanged);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ToolTipCtrl::onStateChanged(QAbstractAnimation::State newState, QAbstractAnimation::State oldState)
{
    if (newState != QAbstractAnimation::Stopped)
        return;
    const QObject* animation = sender();
    if (!animation)
        return;
    if (animation->objectName() == QLatin1String("fade_in")) {
        // A widget holds one graphics effect, so the shadow can only come once the opacity effect
        // is no longer needed.
        setGraphicsEffect(createDropShadow(4, 4, 6));
        return;
    }
    if (animation->objectName() != QLatin1String("fade_out"))
        return;
    // A tour that was stopped meanwhile stays stopped.
    if (m_index >= 0 && m_index < m_tips.size()) {
        // After the last tip the index is still in range; showNext then runs past the end and
        // finishes through stop().
        showNext();
    } else {
        m_index = -1;
        close();
    }
}

void ToolTipCtrl::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_displayTimer && m_displayTimer) {
        // Timers of this kind repeat, so each is killed at its first event to fire once.
        killTimer(m_displayTimer);
        m_displayTimer = 0;
        fadeOut();
    } else if (event->timerId() == m_startTimer && m_startTimer) {
        killTimer(m_startTimer);
        // Cleared before showNext, which may resize the layer; with the id still set, resizeEvent
        // would end the tour at its first tip.
        m_startTimer = 0;
        showNext();
    } else {
        QWidget::timerEvent(event);
    }
}

void ToolTipCtrl::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    stop();
}

void ToolTipCtrl::resizeEvent(QResizeEvent* event)
{
    if (m_displayTimer || m_startTimer)
        stop();
    QWidget::resizeEvent(event);
}

void ToolTipCtrl::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Frame the control the balloon talks about.
    painter.setPen(QColor(QStringLiteral("#888800")));
    painter.drawRect(event->rect().adjusted(0, 0, -1, -1));
    if (!m_targetRect.isEmpty()) {
        painter.setPen(QColor(QStringLiteral("#880000")));
        painter.drawRect(m_targetRect);
    }

    const bool pointerOnTop = m_position < 2;
    // The anchor is a corner of the balloon rectangle, and the body is inset from it. For position
    // 0 with the anchor at (100, 100), the body starts at (103, 140) and the pointer's base runs
    // from x = 119 to 179 at y = 140.
    const QRectF body = QRectF(m_balloonRect)
                            .adjusted(3, pointerOnTop ? kPointerSide : 3, -3, pointerOnTop ? -3 : -kPointerSide);
    const qreal edge = pointerOnTop ? body.top() : body.bottom();
    QPointF first;
    QPointF second;
    if (m_position == 0 || m_position == 2) {
        first = QPointF(body.left() + kPointerNear, edge);
        second = QPointF(body.left() + kPointerFar, edge);
    } else if (m_position == 1) {
        first = QPointF(body.right() - kPointerFar, edge);
        second = QPointF(body.right(), edge);
    } else {
        first = QPointF(body.right() - kPointerFar, edge);
        second = QPointF(body.right() - kPointerNear, edge);
    }
    QPainterPath outline;
    outline.addRoundedRect(body, 8, 8);
    QPainterPath pointer;
    pointer.moveTo(m_anchor);
    pointer.lineTo(first);
    pointer.lineTo(second);
    pointer.closeSubpath();
    // Merged into one path, so that no border line is drawn where the pointer meets the body.
    outline = outline.united(pointer);

    QPen pen(QColor(QStringLiteral("#e2af54")), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    const QColor paper(QStringLiteral("#fffad5"));
    QLinearGradient fill(0, 0, 0, 100);
    fill.setColorAt(0, paper.lighter(280));
    fill.setColorAt(1, paper);
    painter.setBrush(fill);
    painter.drawPath(outline);
    painter.restore();
}
