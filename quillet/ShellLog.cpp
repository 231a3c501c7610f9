#include "ShellLog.h"

Q_LOGGING_CATEGORY(shellLogCategory, "quillet")

void shellLog(const QString& text)
{
    qCWarning(shellLogCategory).noquote() << text;
}
