#pragma once

// What the platform layer reports, and to whom: the kernel's root implements
// this, tests may hand in their own. The layer never reaches further up.

#include "KernelEvents.h"

#include <QString>
#include <QtGlobal>

class cPlatformEventSink {
public:
    virtual ~cPlatformEventSink() = default;

    virtual void SendDebugEvent(const char* sourceFile, int line, int level, const QString& text) = 0;
    virtual void SendInternalEvent(const QString& text) = 0;
    // operation is a PlatformOp, error the failed call's system error code.
    virtual void SendPlatformEvent(int operation, const QString& path, quint64 position, quint64 length,
                                   int error) = 0;
    // The same with what the system itself said of the failed call.
    virtual void SendPlatformFailure(const PlatformEvent& event) = 0;
    // How often a failed device transfer is tried again.
    virtual quint8 GetRetryCount() const = 0;
};

// Sends a debug event with the sender's own source location.
#define KERNEL_DEBUG(sink, level, text) (sink)->SendDebugEvent(__FILE__, __LINE__, (level), (text))
