#pragma once

// What the shell records of failures nobody is shown: a line on standard
// error (the desktop's journal when started from a menu), category "quillet".

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(shellLogCategory)

void shellLog(const QString& text);
