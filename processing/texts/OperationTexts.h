#pragma once

// The one table of texts that names every storage-kernel job by its kind:
// task records, reports, the kernel's log lines, progress controls and the
// progress dialog take their names, verbs, actions and state lines from it.
// The processing kernel (Core::Kernel) derives from this class, so the texts
// read as Core::Kernel::operationName and so on.

#include <QCoreApplication>
#include <QString>

struct ProgressEvent;

namespace Core {

class OperationTexts {
    Q_DECLARE_TR_FUNCTIONS(Core::Kernel)
public:
    // Kinds 0 to 15; any other kind reads "Processing".
    static QString operationName(int kind);
    static QString operationVerb(int kind);
    static QString operationAction(int kind);
    static QString operationStatus(int kind);

    static QString eventStatusText(const ProgressEvent& event);
    // "name target suffix"; no blank for an empty suffix.
    static QString operationCaption(int kind, const QString& name, const QString& suffix);
    // "name target state", or the name alone for jobs without one target.
    static QString progressStateText(const ProgressEvent& event);
    // "verb unit position of total".
    static QString progressCountText(const ProgressEvent& event);
};

}
