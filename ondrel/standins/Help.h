#pragma once

// Stands in for the help controller (HelpController) until the help library
// exists: every request opens the on-line manual with the desktop's browser,
// and the last request is remembered.

#include "ApplicationIdentity.h"
#include "IHelpController.h"
#include "Paths.h"

class HelpController : public Framework::IHelpController {
    Q_OBJECT
public:
    using IHelpController::IHelpController;

    void showHelp(const QString& key, bool flag) override
    {
        m_lastKey = key.isEmpty() ? QStringLiteral("default") : key;
        // Without the help files there is only the manual's start page to show.
        openExternal(ApplicationIdentity::manualPage);
    }
    quint32 attributes() const override { return 0; }
    QString lastKey() const { return m_lastKey; }

private:
    QString m_lastKey;
};
