#pragma once

// Stands in for the help controller (HelpController) until the help library
// exists: a request of the user opens the on-line manual with the desktop's
// browser; a view or dialog that only tells its context opens nothing. The
// last key is remembered.

#include "ApplicationIdentity.h"
#include "IHelpController.h"
#include "Paths.h"

class HelpController : public Framework::IHelpController {
    Q_OBJECT
public:
    using IHelpController::IHelpController;

    void showHelp(const QString& key, bool isContext) override
    {
        m_lastKey = key.isEmpty() ? QStringLiteral("default") : key;
        // Without the help files there is only the manual's start page to show.
        if (!isContext)
            openExternal(ApplicationIdentity::manualPage);
    }
    quint32 attributes() const override { return 0; }
    QString lastKey() const { return m_lastKey; }

private:
    QString m_lastKey;
};
