/*
 * Wraps a label and the busy indicator in a modal window whose closing is controlled by a flag.
 * The order is start(), then allowClose set to true, then close(): until the flag is set
 * closeEvent ignores the request, and once it is set closeEvent stops the indicator.
 */
#include "wait_form.h"

#include "simpleMode_waitWidget.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

wait_form::wait_form(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("wait_formClass"));
    setWindowTitle(QStringLiteral("wait_form"));
    setWindowModality(Qt::ApplicationModal);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    resize(349, 125);
    setMinimumSize(349, 60);
    setMaximumSize(1000, 1000);

    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Plain);
    outer->addWidget(frame);

    auto* inner = new QVBoxLayout(frame);
    inner->setSpacing(6);
    inner->setContentsMargins(11, 11, 11, 11);
    inner->addStretch(39);
    m_label = new QLabel(frame);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setAlignment(Qt::AlignCenter);
    inner->addWidget(m_label);
    inner->addStretch(64);
    m_indicator = new simpleMode_waitWidget(frame);
    // The block is half its default width and is asked to step every 5 ms instead of 20. Both are
    // set before start(), as the timer takes its interval when it starts.
    m_indicator->setInterval(5);
    m_indicator->setBlockWidth(50);
    inner->addWidget(m_indicator);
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

void wait_form::closeEvent(QCloseEvent* event)
{
    if (!allowClose) {
        event->ignore();
        return;
    }
    m_indicator->stop();
    event->accept();
    // A permission covers one closing only, so a form that is shown again refuses from the
    // beginning.
    allowClose = false;
}
