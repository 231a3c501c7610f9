#pragma once

// Stands in for the help controller (HelpController) until the help library
// exists: it remembers the last request and shows nothing.

#include "IHelpController.h"

class HelpController : public Framework::IHelpController {
    Q_OBJECT
public:
    using IHelpController::IHelpController;

    void showHelp(const QString& key, bool flag) override
    {
        m_lastKey = key.isEmpty() ? QStringLiteral("default") : key;
    }
    quint32 attributes() const override { return 0; }
    QString lastKey() const { return m_lastKey; }

private:
    QString m_lastKey;
};
