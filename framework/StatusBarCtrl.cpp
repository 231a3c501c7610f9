/*
 * Shows a window's status: setStatus picks the coloured ball for a state, the network picture
 * follows Application's onlineStateChanged, and passing text goes through showMessage. The ball,
 * network, clock and frame widgets are permanent ones, so a temporary message does not cover them.
 * Ball changes come from updateBall or, while blinking, from timerEvent, and both end in showBall,
 * which takes the picture from a cache shared by the bars. The toggle action holds the visibility
 * setting that loadXml restores and saveXml writes.
 */
#include "StatusBarCtrl.h"

#include "Application.h"
#include "FileIcon.h"

#include <QAction>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QTimerEvent>

namespace Framework {

namespace {
const QString GrayBall = QStringLiteral(":/ball/gray");
const QString YellowBall = QStringLiteral(":/ball/yellow");
const QString RedBall = QStringLiteral(":/ball/red");
const QString GreenBall = QStringLiteral(":/ball/green");
const QString OnlineServer = QStringLiteral(":/network/server/online");
const QString OfflineServer = QStringLiteral(":/network/server/offline");

// Blinking balls of every status bar flip together.
bool g_blinkPhase = false;

QString ballOfState(int state)
{
    switch (state) {
    case 1:
        return GrayBall;
    case 2:
        return YellowBall;
    case 3:
        return RedBall;
    case 5:
    case 6:
        return GreenBall;
    // State 4 lands here as state 0 does; updateBall takes the empty path to mean that the last
    // picture stays.
    default:
        return QString();
    }
}

QString currentTimeText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// The bar's few images, each drawn once (from its prefetch when started):
// the balls blink, and the states and the network come and go.
QPixmap barPixmap(const QString& path)
{
    // Holds images for the life of the process and makes a new pixmap at each call, so a path is
    // asked of ImagePrefetch::take only once.
    static QHash<QString, QImage> drawn;
    auto known = drawn.constFind(path);
    if (known == drawn.constEnd())
        known = drawn.insert(path, ImagePrefetch::take(path));
    return QPixmap::fromImage(known.value());
}
}

void StatusBarCtrl::prefetchImages()
{
    ImagePrefetch::start({OfflineServer, OnlineServer, GreenBall});
}

StatusBarCtrl::StatusBarCtrl(QWidget* parent) : QStatusBar(parent)
{
    m_ballLabel = new QLabel(this);
    addPermanentWidget(m_ballLabel);

    m_networkLabel = new QLabel(this);
    m_networkLabel->setScaledContents(true);
    m_networkLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    addPermanentWidget(m_networkLabel);
    m_networkLabel->setPixmap(barPixmap(OfflineServer));
    m_networkLabel->setToolTip(tr("Unknown network state"));

    m_clockLabel = new QLabel(currentTimeText(), this);
    m_clockLabel->setScaledContents(true);
    m_clockLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    addPermanentWidget(m_clockLabel);
    m_clockLabel->hide();

    m_toggle = new QAction(tr("Status Bar"), this);
    // The name is still empty here, so the action is called "_action" until objectNameChanged
    // brings the real one.
    m_toggle->setObjectName(objectName() + QStringLiteral("_action"));
    m_toggle->setCheckable(true);
    connect(m_toggle, &QAction::toggled, this, &StatusBarCtrl::onToggleVisible);
    // The main window names the bar after construction.
    connect(this, &QObject::objectNameChanged, m_toggle,
            [this](const QString& name) { m_toggle->setObjectName(name + QStringLiteral("_action")); });

    m_ballLabel->setToolTip(tr("Unknown"));
    m_state = 0;
    stopBlinking();
    updateBall();

    if (Application* app = Application::instance())
        connect(app, &Application::onlineStateChanged, this, &StatusBarCtrl::onOnlineStateChanged);
}

void StatusBarCtrl::onOnlineStateChanged(bool isOnline)
{
    m_networkLabel->setPixmap(barPixmap(isOnline ? OnlineServer : OfflineServer));
    m_networkLabel->setToolTip(isOnline ? tr("Network is on-line") : tr("Network is off-line"));
}

void StatusBarCtrl::onShowTipMessage(const QString& text)
{
    m_state = 0;
    showMessage(text, 3000);
}

void StatusBarCtrl::onShowTime()
{
    m_clockLabel->setText(currentTimeText());
}

void StatusBarCtrl::onToggleVisible(bool checked)
{
    QStatusBar::setVisible(checked);
    emit controlChanged();
}

void StatusBarCtrl::setStatus(int state, const QString& text, bool blink)
{
    m_ballLabel->setToolTip(text);
    m_state = state;
    stopBlinking();
    // A blinking state leaves the old ball in place until the first tick, about 700 ms later; a
    // steady one is drawn at once.
    if (blink)
        m_blinkTimer = startTimer(BlinkInterval, Qt::CoarseTimer);
    else
        updateBall();
}

void StatusBarCtrl::showStatusMessage(const QString& text, int state, int timeout)
{
    // The ball is not redrawn here; a running blink picks up the new state at its next tick.
    m_state = state;
    showMessage(text, timeout);
}

void StatusBarCtrl::setFrameWidget(QWidget* widget)
{
    // The old widget is hidden but not deleted, and it remains a child of the bar.
    if (m_frameWidget) {
        removeWidget(m_frameWidget);
        m_frameWidget->hide();
    }
    m_frameWidget = widget;
    if (widget) {
        // Index 0 puts the view's widget left of the ball, network and clock labels.
        insertPermanentWidget(0, widget);
        widget->show();
    }
}

void StatusBarCtrl::stopBlinking()
{
    if (m_blinkTimer) {
        killTimer(m_blinkTimer);
        m_blinkTimer = 0;
    }
}

void StatusBarCtrl::showBall(const QString& resource)
{
    m_ball = resource;
    m_ballLabel->setPixmap(barPixmap(resource));
}

void StatusBarCtrl::updateBall()
{
    const QString ball = ballOfState(m_state);
    if (!ball.isEmpty())
        showBall(ball);
    m_ballLabel->setVisible(m_state != 0);
}

void StatusBarCtrl::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_blinkTimer || !m_blinkTimer) {
        QStatusBar::timerEvent(event);
        return;
    }
    const bool ownBall = g_blinkPhase;
    g_blinkPhase = !g_blinkPhase;
    if (ownBall) {
        updateBall();
    } else {
        // Every other tick shows a contrasting ball: red (state 3) alternates with yellow, while
        // yellow (state 2) needs gray to be seen blinking.
        showBall(m_state == 2 ? GrayBall : YellowBall);
        m_ballLabel->setVisible(m_state != 0);
    }
}

void StatusBarCtrl::loadXml(SettingsXmlElement element)
{
    const bool visible = element.child(QStringLiteral("status-bar")).readBool({QStringLiteral("visible"), true});
    // Set directly because setChecked emits toggled only on a change: a stored false meets an
    // action that starts unchecked, and onToggleVisible would not run.
    QStatusBar::setVisible(visible);
    m_toggle->setChecked(visible);
}

void StatusBarCtrl::saveXml(SettingsXmlElement element, bool saveDocument)
{
    // The action is read rather than isVisible(), which is also false while the window itself is
    // hidden.
    element.child(QStringLiteral("status-bar")).writeAttribute(QStringLiteral("visible"), m_toggle->isChecked());
    if (saveDocument)
        element.save();
}

}
