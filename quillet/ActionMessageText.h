#pragma once

// The words for a kernel job's question: one message per question code, and
// when the question offers answers, a box that lets the user pick one.

#include "Kernel/KernelEvents.h"

#include <QString>

class QWidget;

struct ActionMessage {
    QString text;
    // The bit of the clicked button; 0 when none was clicked.
    quint16 answer = 0;
};

// The message of a question whose code is given in the recovery program's
// numbering (Recovery::ActionCode); nothing is shown.
QString actionMessage(int recoveryCode, const ActionEvent& event);

// The message and, unless the question is a notice (no allowed answers), the
// user's answer from a critical box titled with the event's text whose
// buttons follow the allowed answers.
ActionMessage actionMessageText(QWidget* parent, const ActionEvent& event);
