#include "ToolBarCtrl.h"

#include <QActionEvent>
#include <QMenu>
#include <QResizeEvent>

namespace Framework {

namespace {
constexpr quint16 SmallIcons = 0x01;
constexpr quint16 LargeIcons = 0x02;
constexpr quint16 UserToggle = 0x04;
constexpr quint16 Visible = 0x08;
constexpr quint16 ShowText = 0x10;
constexpr quint16 TextBeside = 0x30;
constexpr quint16 TextUnder = 0x50;
constexpr quint16 FitToWidth = 0x80;
// Bit 0x04 belongs to the code that creates the bar and is never stored.
constexpr quint16 StoredMask = 0xFB;

// Takes a non-recursive mutex when it is free; a mutex already taken on this
// (the only) thread means the caller holds it, so the work goes ahead.
class GuardScope {
public:
    explicit GuardScope(QMutex& mutex) : m_mutex(mutex), m_owned(mutex.tryLock()) {}
    ~GuardScope()
    {
        if (m_owned)
            m_mutex.unlock();
    }

private:
    QMutex& m_mutex;
    bool m_owned;
};
}

ToolBarCtrl::ToolBarCtrl(const QString& name, const QString& title, Word attributes, QWidget* parent)
    : QToolBar(parent), Attributes<ToolBarAttr>(attributes)
{
    QMutexLocker lock(&m_guard);
    setWindowTitle(title);
    setObjectName(name);
    setMovable(false);
    setFloatable(false);
    setStyleSheet(QStringLiteral("QToolBar{padding: 1px 1px;}"));
    setContextMenuPolicy(Qt::NoContextMenu);
    m_toggle = new QAction(title, this);
    m_toggle->setObjectName(name + QStringLiteral("_action"));
    m_toggle->setCheckable(true);
    connect(m_toggle, &QAction::toggled, this, &ToolBarCtrl::onToggleVisible);
    applyAttributes();
}

void ToolBarCtrl::setVisible(bool visible)
{
    setFlag(Visible, visible);
}

void ToolBarCtrl::changed(Word, Word)
{
    applyAttributes();
}

void ToolBarCtrl::onToggleVisible(bool checked)
{
    if (!m_guard.tryLock())
        return;
    setVisible(checked);
    emit controlChanged();
    m_guard.unlock();
}

void ToolBarCtrl::applyAttributes()
{
    GuardScope guard(m_guard);
    if (testAny(LargeIcons))
        setIconSize(QSize(32, 32));
    else if (testAny(SmallIcons))
        setIconSize(QSize(16, 16));
    if (testAny(ShowText)) {
        if (testAll(TextUnder))
            setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        else if (testAll(TextBeside))
            setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    } else {
        setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    m_toggle->setChecked(testAny(Visible));
    applyVisibility();
    fitToWidth();
}

void ToolBarCtrl::applyVisibility()
{
    QToolBar::setVisible(testAny(Visible) && !actions().isEmpty());
}

void ToolBarCtrl::fitToWidth()
{
    if (!testAll(FitToWidth | ShowText))
        return;
    setToolButtonStyle(testAll(TextUnder) ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonTextBesideIcon);
    if (width() < sizeHint().width())
        setToolButtonStyle(Qt::ToolButtonIconOnly);
}

void ToolBarCtrl::resizeEvent(QResizeEvent* event)
{
    fitToWidth();
    QToolBar::resizeEvent(event);
}

void ToolBarCtrl::actionEvent(QActionEvent* event)
{
    QToolBar::actionEvent(event);
    // A bar that was empty shows once it has something to offer, and hides
    // again when its last action goes.
    if (event->type() == QEvent::ActionAdded || event->type() == QEvent::ActionRemoved)
        applyVisibility();
}

void ToolBarCtrl::saveXml(SettingsXmlElement element, bool saveDocument)
{
    element.child(objectName()).writeAttribute(QStringLiteral("attr"), quint16(value() & StoredMask));
    if (saveDocument)
        element.save();
}

void ToolBarCtrl::loadXml(SettingsXmlElement element)
{
    QMutexLocker lock(&m_guard);
    const quint16 stored = element.child(objectName()).readUInt16({QStringLiteral("attr"), value()});
    setMasked(StoredMask, stored);
}

void ToolBarCtrl::setNodeActions(const NodeCoreList& nodes, quint32 menuFlags)
{
    const QList<QAction*> old = actions();
    clear();
    for (QAction* action : old) {
        if (action->isSeparator() && action->parent() == this)
            delete action;
    }
    if (QMenu* menu = nodes.contextMenu(menuFlags | 0x02)) {
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                addSeparator();
            else
                addAction(action);
        }
        delete menu;
    }
    applyVisibility();
}

void ToolBarCtrl::setNodeAction(NodeCore* node, quint32 menuFlags)
{
    setNodeActions(node ? NodeCoreList{node} : NodeCoreList(), menuFlags);
}

QString ToolBarCtrl::styleText(Word attributes)
{
    const QString size = (attributes & SmallIcons) ? tr("Small Icons") : tr("Large Icons");
    const QString text = (attributes & ShowText) ? tr("with text") : tr("no text");
    QString place;
    if ((attributes & TextBeside) == TextBeside)
        place = tr("beside icon");
    else if ((attributes & TextUnder) == TextUnder)
        place = tr("under icon");
    return QStringLiteral("%1, %2 %3").arg(size, text, place);
}

}
