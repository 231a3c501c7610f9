/*
 * Lays out the recovery progress window and turns a click on Cancel into the stopRecovery signal;
 * the labels and the progress bar are handed out through accessors, and nothing here updates them.
 */
#include "simpleMode_RDialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// The frameless flag removes the title bar and with it the system close button, so the window
// offers Cancel as its own control. Application modality blocks input to the other windows while
// it is shown.
simpleMode_RDialog::simpleMode_RDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("simpleMode_RDialog"));
    setWindowTitle(QStringLiteral("simpleMode_RDialog"));
    setWindowModality(Qt::ApplicationModal);
    resize(443, 112);

    auto* outer = new QHBoxLayout(this);
    outer->setObjectName(QStringLiteral("horizontalLayout_3"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    // The outer layout has no margins, so this one-pixel box runs along the window's edge and
    // replaces the border that a frameless window lacks.
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Plain);
    frame->setLineWidth(1);
    outer->addWidget(frame);
    auto* layout = new QVBoxLayout(frame);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(6);
    layout->setContentsMargins(11, 11, 11, 11);

    auto* first = new QHBoxLayout;
    first->setObjectName(QStringLiteral("horizontalLayout"));
    first->setSpacing(6);
    auto* title = new QLabel(tr("Recovering"), frame);
    title->setObjectName(QStringLiteral("label"));
    m_count = new QLabel(tr("12 of 345 files"), frame);
    m_count->setObjectName(QStringLiteral("label_2"));
    first->addWidget(title);
    first->addWidget(m_count);
    first->addStretch(1);
    layout->addLayout(first);

    m_target = new QLabel(tr("To: C:blah blah"), frame);
    m_target->setObjectName(QStringLiteral("label_3"));
    layout->addWidget(m_target);

    m_progress = new QProgressBar(frame);
    m_progress->setObjectName(QStringLiteral("progressBar"));
    // Values set through progressBar() are percentages of the job, from 0 to 100.
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setMaximumSize(16777215, 1000);
    m_progress->setStyleSheet(QStringLiteral(
        "QProgressBar {border: 1px solid #616161;border-radius: 3px;text-align: center;}"
        "QProgressBar::chunk {background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #54aaed, "
        "stop:0.5 #4187bd, stop:1 #54aaed);width: 5px;}"));
    layout->addWidget(m_progress);

    auto* last = new QHBoxLayout;
    last->setObjectName(QStringLiteral("horizontalLayout_2"));
    last->setSpacing(6);
    last->addStretch(1);
    m_cancel = new QPushButton(tr("Cancel"), frame);
    m_cancel->setObjectName(QStringLiteral("pushButton"));
    last->addWidget(m_cancel);
    layout->addLayout(last);

    // The connection has to be made by hand: the slot's on_ name has an effect only through
    // connectSlotsByName, which is not called here.
    connect(m_cancel, &QPushButton::clicked, this, &simpleMode_RDialog::on_pushButton_clicked);
}

void simpleMode_RDialog::on_pushButton_clicked()
{
    emit stopRecovery();
}
