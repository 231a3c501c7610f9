#pragma once

// The main window's status bar: temporary messages, a status ball that can
// blink, the network state, a hidden clock and the current view's own widget.

#include "SettingsXml.h"

#include <QStatusBar>

class QLabel;

namespace Framework {

class StatusBarCtrl : public QStatusBar, public IPersistenceXML {
    Q_OBJECT
public:
    explicit StatusBarCtrl(QWidget* parent = nullptr);

    // States: 0 none, 1 gray, 2 yellow, 3 red, 4 keep the ball, 5 ready, 6 busy.
    void setStatus(int state, const QString& text, bool blink);
    void showStatusMessage(const QString& text, int state, int timeout);
    void setFrameWidget(QWidget* widget);

    int status() const { return m_state; }
    // Resource path of the ball now shown; empty before the first ball.
    QString ballResource() const { return m_ball; }
    QLabel* ballLabel() const { return m_ballLabel; }
    QLabel* networkLabel() const { return m_networkLabel; }
    QLabel* clockLabel() const { return m_clockLabel; }
    QWidget* frameWidget() const { return m_frameWidget; }
    QAction* toggleAction() const { return m_toggle; }

    void saveXml(SettingsXmlElement element, bool saveDocument) override;
    void loadXml(SettingsXmlElement element) override;

    static constexpr int BlinkInterval = 700;
    // Starts reading the images a starting window's bar shows (ImagePrefetch).
    static void prefetchImages();

signals:
    void controlChanged();

public slots:
    void onOnlineStateChanged(bool isOnline);
    void onShowTipMessage(const QString& text);
    void onShowTime();
    void onToggleVisible(bool checked);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void stopBlinking();
    void updateBall();
    void showBall(const QString& resource);

    QLabel* m_ballLabel = nullptr;
    QLabel* m_networkLabel = nullptr;
    QLabel* m_clockLabel = nullptr;
    int m_state = 0;
    int m_blinkTimer = 0;
    QAction* m_toggle = nullptr;
    QWidget* m_frameWidget = nullptr;
    QString m_ball;
};

}
