/*
 * Reports a failure in a fixed order: log entry, cursor reset, then a message box for the types
 * that have one. The plain report call always logs and has no parent entry. The static helpers
 * only supply texts and touch neither log nor screen.
 */
#include "GenericError.h"

#include "Application.h"
#include "ApplicationLog.h"
#include "platform/FrameworkPlatform.h"
#include "Message.h"

#include <QCoreApplication>
#include <QGuiApplication>

void GenericError::reportUnder(LogEntry* owner, bool quiet, bool log, QWidget* parent) const
{
    if (m_type < 0 || m_type > 5)
        return;
    if (log) {
        ApplicationLog* appLog = ApplicationLog::instance();
        const quint32 type = m_type <= 1 ? 0x4 : m_type <= 4 ? 0x2 : 0x1000;
        // Without an owner, type 0 is logged with 0x210 | 0x130 = 0x330 and type 5 with just
        // 0x210; under an owner they carry 0x130 and 0.
        const quint32 extra = m_type == 5 ? 0 : 0x130;
        if (appLog) {
            if (owner)
                appLog->addChild(owner, m_text, type, extra);
            else
                appLog->add(m_text, type, 0x210 | extra);
        }
    }
    // Runs for quiet reports too, so a busy cursor set by the failed work does not outlive it.
    // Override cursors stack, hence the loop; a process without a GUI application skips it.
    if (auto* app = Framework::Application::instance())
        app->restoreCursors();
    else if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    if (quiet)
        return;
    QString title;
    if (m_type == 0)
        title = QCoreApplication::translate("GenericError", "Error");
    else if (m_type == 2 || m_type == 4)
        title = QCoreApplication::translate("GenericError", "Warning");
    else
        return;
    Message::showMessage(title, m_text, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok, 0, parent);
}

void GenericError::report(bool quiet, QWidget* parent) const
{
    reportUnder(nullptr, quiet, true, parent);
}

QString GenericError::systemErrorString(quint32 code)
{
    // Code 0 means no error, so it yields an empty text without asking the platform.
    if (code == 0)
        return QString();
    return Platform::systemErrorTexts().errorText(code);
}

QString GenericError::systemErrorText(quint32 code)
{
    // The code is the kernel's, numbered as on another platform: the user
    // reads what the system said, not that number.
    return systemErrorString(code);
}

QString GenericError::networkErrorText()
{
    // Linux has no last-error call for network mappings.
    return QCoreApplication::translate("GenericError", "Unable to determine network error.");
}
