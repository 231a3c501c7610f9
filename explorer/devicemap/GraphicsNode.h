#pragma once

// The base of every item of the disk map: the task that runs on the item's
// node, a transient state label ("DONE", "FAILED") that may blink for a
// while, the step animation of queued and busy partitions, and the hover flag.

#include "devicemap/DeviceViewStyle.h"

#include <QColor>
#include <QGraphicsObject>
#include <QString>

class NodeCore;
class NodeDevice;
class ProcessTag;

struct StateLabel {
    int timerId = 0;
    bool visible = false;
    qint64 started = 0;
    // Milliseconds; -1 without end.
    int duration = 0;
    // Stored upper-cased.
    QString text;
    QColor color;
    // Whether the label stays once the blinking is over; one that does not
    // gives the item its content back.
    bool stays = true;
};

struct StepAnimation {
    int timerId = 0;
    bool toggle = false;
    qint64 started = 0;
    int duration = 0;
    // 0..limit, then back to 0.
    int step = 0;
    int limit = 4;
};

class GraphicsNode : public QGraphicsObject, public IDeviceViewStyle {
    Q_OBJECT
public:
    static constexpr int LabelInterval = 500;
    static constexpr int StepInterval = 500;

    explicit GraphicsNode(quint32 style, QGraphicsItem* parent = nullptr);
    ~GraphicsNode() override;
    // Both bases have a setFlag: style bits by word, item flags by enum.
    using IDeviceViewStyle::setFlag;
    using QGraphicsItem::setFlag;

    virtual NodeDevice* device() const = 0;
    virtual NodeCore* node() const = 0;
    // Schedules a repaint of the whole item; subclasses extend it.
    virtual void refresh();
    virtual void showState(const QString& text, const QColor& color);
    virtual void blinkState(const QString& text, const QColor& color, int milliseconds, bool stays = true);
    virtual void clearState();

    // The task now running on the item's node; not owned. Whoever sets it
    // clears it when the task completes.
    ProcessTag* task() const { return m_task; }
    void setTask(ProcessTag* task) { m_task = task; }
    const StateLabel& stateLabel() const { return m_label; }
    const StepAnimation& stepAnimation() const { return m_step; }
    bool isHovered() const { return m_hovered; }

protected:
    void startStepTimer(int duration);
    void stopStepTimer();
    // Milliseconds of a steady clock; tests give their own.
    virtual qint64 clockNow() const;

    void timerEvent(QTimerEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;

private:
    void stopLabelTimer();

    ProcessTag* m_task = nullptr;
    StateLabel m_label;
    StepAnimation m_step;
    bool m_hovered = false;
};
