/*
 * Builds the tile's widgets in the constructor and turns mouse events on it into signals. The
 * labels and the bar start with placeholder contents, which stay until they are set through the
 * accessors. Qt delivers a double click as release, double click, release, so listeners get
 * checkFocus, dbClicked and checkFocus again, in that order.
 */
#include "volume_RWidget.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QVBoxLayout>

volume_RWidget::volume_RWidget(QWidget* parent) : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("volume_RWidget"));
    setWindowTitle(QStringLiteral("volume_RWidget"));

    auto* outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout_2"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::NoFrame);
    frame->setFrameShadow(QFrame::Plain);
    outer->addWidget(frame);

    auto* row = new QHBoxLayout(frame);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(3);
    row->setContentsMargins(0, 0, 3, 0);
    m_icon = new QLabel(frame);
    m_icon->setObjectName(QStringLiteral("label"));
    m_icon->setPixmap(QPixmap(QStringLiteral(":/Quillet_S/Resources/data48.png")));
    m_icon->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_icon);

    // Made without a parent: row->addLayout() below takes ownership of it, while the labels and
    // the bar belong to frame.
    auto* texts = new QVBoxLayout;
    texts->setObjectName(QStringLiteral("verticalLayout"));
    texts->setSpacing(3);
    m_name = new QLabel(QStringLiteral("TextLabel"), frame);
    m_name->setObjectName(QStringLiteral("label_2"));
    m_used = new QProgressBar(frame);
    m_used->setObjectName(QStringLiteral("progressBar"));
    m_used->setMaximumHeight(16);
    m_used->setTextVisible(false);
    m_used->setValue(24);
    m_free = new QLabel(QStringLiteral("TextLabel"), frame);
    m_free->setObjectName(QStringLiteral("label_3"));
    texts->addWidget(m_name);
    texts->addWidget(m_used);
    texts->addWidget(m_free);
    row->addLayout(texts);

    m_used->setStyleSheet(QStringLiteral("QProgressBar {border: 1px solid #828790;background-color: #e6e6e6;"
                                         "text-align: center;}QProgressBar::chunk {background-color: #26a0da;"
                                         "width: 5px;}"));
    // Tiles placed 300 pixels apart at this width leave 30 pixels between them.
    resize(270, 56);
}

void volume_RWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The base handler leaves the event ignored, so Qt also offers it to the parent widget.
    QWidget::mouseDoubleClickEvent(event);
    emit dbClicked();
}

// A right click focuses the tile like a left one; nothing offers a menu.
void volume_RWidget::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    // Emitted before needContMenu, so with direct connections the focus slots have run when the
    // menu request arrives.
    emit checkFocus();
    if (event->button() == Qt::RightButton)
        emit needContMenu();
}
