/*
 * Builds the notice window and guards its closing. Escape and other close requests meet in
 * closeEvent(), which refuses them until allowClose is set. start() arms the refusal again and
 * restarts the indicator, but does not show the window.
 */
#include "wait_form.h"

#include "simpleMode_waitWidget.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

wait_form::wait_form(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("wait_formClass"));
    setWindowTitle(QStringLiteral("wait_form"));
    setWindowModality(Qt::ApplicationModal);
    resize(349, 125);
    setMinimumSize(349, 60);
    setMaximumSize(1000, 1000);
    setMouseTracking(true);

    auto* outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout_2"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Plain);
    outer->addWidget(frame);

    auto* inner = new QVBoxLayout(frame);
    inner->setObjectName(QStringLiteral("verticalLayout"));
    inner->setSpacing(6);
    inner->setContentsMargins(11, 11, 11, 11);
    inner->addItem(new QSpacerItem(20, 39, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_label = new QLabel(QStringLiteral("TextLabel"), frame);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setAlignment(Qt::AlignCenter);
    inner->addWidget(m_label);
    inner->addItem(new QSpacerItem(20, 64, QSizePolicy::Minimum, QSizePolicy::Expanding));

    // Replaces the dialog's window type. Changing the flags hides a window already shown, so this
    // is done before the first show.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    m_indicator = new simpleMode_waitWidget(frame);
    m_indicator->setInterval(5);
    m_indicator->setBlockWidth(50);
    // The layout holds spacer, label and spacer at 0 to 2, so index 3 puts the indicator last.
    inner->insertWidget(3, m_indicator);
}

void wait_form::setText(const QString& text)
{
    m_label->setText(text);
}

QString wait_form::text() const
{
    return m_label->text();
}

void wait_form::start()
{
    allowClose = false;
    m_indicator->restart();
}

void wait_form::reject()
{
    // QDialog::reject() would hide the window without a close event and so bypass allowClose.
    close();
}

void wait_form::closeEvent(QCloseEvent* event)
{
    // The base closeEvent() is not called: it calls reject(), which would come back here through
    // close().
    if (!allowClose) {
        event->ignore();
        return;
    }
    m_indicator->stop();
    event->accept();
    allowClose = false;
}
