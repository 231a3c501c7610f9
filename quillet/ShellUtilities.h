#pragma once

// Helpers that several parts of the shell share.

#include <QString>

class QWidget;

// The folder the user picks in the dialog "Select New Path", with forward
// slashes; empty when the dialog is cancelled.
QString selectNewPath(QWidget* parent);
