#pragma once

// Records the root's debug, internal and platform events for the platform tests.

#include "Root/CRoot.h"

#include <QStringList>
#include <QVector>

struct EventLog {
    explicit EventLog(CRoot* root)
    {
        QObject::connect(root, &cRoot::kernelDebug, &context, [this](const DebugEvent& e) {
            debug.append(QStringLiteral("%1 %2").arg(e.level).arg(e.text));
        });
        QObject::connect(root, &cRoot::kernelInternal, &context,
                         [this](const InternalEvent& e) { internal.append(e.text); });
        QObject::connect(root, &cRoot::kernelPlatform, &context,
                         [this](const PlatformEvent& e) { platform.append(e); });
    }

    void Clear()
    {
        debug.clear();
        internal.clear();
        platform.clear();
    }

    QObject context; // drops the connections with the log
    QStringList debug;
    QStringList internal;
    QVector<PlatformEvent> platform;
};
