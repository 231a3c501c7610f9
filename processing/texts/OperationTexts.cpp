#include "texts/OperationTexts.h"

#include "Kernel/KernelEvents.h"
#include "Kernel/cStorage.h"

namespace Core {

namespace {

struct OperationRow {
    const char* name;
    const char* verb;
    const char* action;
    const char* status;
};

// By kind; the last row serves every kind beyond the table.
const OperationRow kOperations[] = {
    {QT_TRANSLATE_NOOP("Core::Kernel", "Searching data"), QT_TRANSLATE_NOOP("Core::Kernel", "Searching"),
     QT_TRANSLATE_NOOP("Core::Kernel", "Search"), QT_TRANSLATE_NOOP("Core::Kernel", "Searching data...")},
    {QT_TRANSLATE_NOOP("Core::Kernel", "Erasing data"), QT_TRANSLATE_NOOP("Core::Kernel", "Erasing"),
     QT_TRANSLATE_NOOP("Core::Kernel", "Erase"), QT_TRANSLATE_NOOP("Core::Kernel", "Killing data...")},
    {QT_TRANSLATE_NOOP("Core::Kernel", "Secure erasing disk"), QT_TRANSLATE_NOOP("Core::Kernel", "Secure erasing"),
     QT_TRANSLATE_NOOP("Core::Kernel", "Secure Erase"), QT_TRANSLATE_NOOP("Core::Kernel", "Secure erasing disk...")},
    {QT_TRANSLATE_NOOP("Core::Kernel", "Erasing data"), QT_TRANSLATE_NOOP("Core::Kernel", "Erasing"),
     QT_TRANSLATE_NOOP("Core::Kernel", "Wipe"), QT_TRANSLATE_NOOP("Core::Kernel", "Wiping partition...")},
    {QT_TRANSLATE_NOOP("Core::Kernel", "Wiping volume"), QT_TRANSLATE_NOOP("Core::Kernel", "Wiping"),
     QT_TRANSLATE_NOOP("Core::Kernel", "Wipe"), QT_TRANSLATE_NOOP("Core::Kernel", "Wiping volume...")},
    {QT_TRANSLATE_NOOP("Core::Kernel", "Restoring encrypted"), QT_TRANSLATE_NOOP("Core::Kernel", "Encrypted restoring"),
     QT_TRANSLATE_NOOP("Core::Kernel", "Process"), QT_TRANSLATE_NOOP("Core::Kernel", "Processing...")},
    {QT_TRANSLATE_NOOP("Core::Kernel", "Resizing volume"), QT_TRANSLATE_NOOP("Core::Kernel", "Resizing"),
     QT_TRANSLATE_NOOP("Core::Kernel", "Resize"), QT_TRANSLATE_NOOP("Core::Kernel", "Resizing volume...")},
    {QT_TRANSLATE_NOOP("Core::Kernel", "Scanning volume"), QT_TRANSLATE_NOOP("Core::Kernel", "Scanning"),
     QT_TRANSLATE_NOOP("Core::Kernel", "Scan"), QT_TRANSLATE_NOOP("Core::Kernel", "Scanning volume...")},
    {QT_TRANSLATE_NOOP("Core::Kernel", "Recovering files and folders"), QT_TRANSLATE_NOOP("Core::Kernel", "Recovering"),
     QT_TRANSLATE_NOOP("Core::Kernel", "Recover"),
     QT_TRANSLATE_NOOP("Core::Kernel", "Recovering files and folders...")},
    {QT_TRANSLATE_NOOP("Core::Kernel", "Searching"), QT_TRANSLATE_NOOP("Core::Kernel", "Searching"),
     QT_TRANSLATE_NOOP("Core::Kernel", "Search"), QT_TRANSLATE_NOOP("Core::Kernel", "Searching...")},
    {QT_TRANSLATE_NOOP("Core::Kernel", "Creating disk image"), QT_TRANSLATE_NOOP("Core::Kernel", "Creating Disk Image of"),
     QT_TRANSLATE_NOOP("Core::Kernel", "Create"), QT_TRANSLATE_NOOP("Core::Kernel", "Creating disk image...")},
    {QT_TRANSLATE_NOOP("Core::Kernel", "Disk image validation"), QT_TRANSLATE_NOOP("Core::Kernel", "Validating"),
     QT_TRANSLATE_NOOP("Core::Kernel", "Validate"), QT_TRANSLATE_NOOP("Core::Kernel", "Disk image validation...")},
    {QT_TRANSLATE_NOOP("Core::Kernel", "Disk copy (clone)"), QT_TRANSLATE_NOOP("Core::Kernel", "Cloning"),
     QT_TRANSLATE_NOOP("Core::Kernel", "Clone"), QT_TRANSLATE_NOOP("Core::Kernel", "Cloning...")},
    {QT_TRANSLATE_NOOP("Core::Kernel", "Formatting volume"), QT_TRANSLATE_NOOP("Core::Kernel", "Formatting"),
     QT_TRANSLATE_NOOP("Core::Kernel", "Format"), QT_TRANSLATE_NOOP("Core::Kernel", "Formatting volume...")},
    {QT_TRANSLATE_NOOP("Core::Kernel", "Scanning device"), QT_TRANSLATE_NOOP("Core::Kernel", "Scanning"),
     QT_TRANSLATE_NOOP("Core::Kernel", "Scan"), QT_TRANSLATE_NOOP("Core::Kernel", "Scanning device...")},
    {QT_TRANSLATE_NOOP("Core::Kernel", "Disk examination"), QT_TRANSLATE_NOOP("Core::Kernel", "Examining"),
     QT_TRANSLATE_NOOP("Core::Kernel", "Examine"), QT_TRANSLATE_NOOP("Core::Kernel", "Examining...")},
    {QT_TRANSLATE_NOOP("Core::Kernel", "Processing"), QT_TRANSLATE_NOOP("Core::Kernel", "Processing"),
     QT_TRANSLATE_NOOP("Core::Kernel", "Process"), QT_TRANSLATE_NOOP("Core::Kernel", "Processing...")},
};

constexpr int kLastRow = int(sizeof(kOperations) / sizeof(kOperations[0])) - 1;

const OperationRow& row(int kind)
{
    return kOperations[kind >= 0 && kind < kLastRow ? kind : kLastRow];
}

QString unitWord(int unit)
{
    switch (unit) {
    case 1: return OperationTexts::tr("bytes");
    case 2: return OperationTexts::tr("sectors");
    case 3: return OperationTexts::tr("clusters");
    case 4: return OperationTexts::tr("entries");
    case 5: return OperationTexts::tr("MFT records");
    default: return QStringLiteral("?");
    }
}

}

QString OperationTexts::operationName(int kind)
{
    return tr(row(kind).name);
}

QString OperationTexts::operationVerb(int kind)
{
    return tr(row(kind).verb);
}

QString OperationTexts::operationAction(int kind)
{
    return tr(row(kind).action);
}

QString OperationTexts::operationStatus(int kind)
{
    return tr(row(kind).status);
}

QString OperationTexts::eventStatusText(const ProgressEvent& event)
{
    return operationStatus(event.processKind);
}

QString OperationTexts::operationCaption(int kind, const QString& name, const QString& suffix)
{
    return QStringLiteral("%1 %2%3").arg(operationName(kind), name,
                                         suffix.isEmpty() ? QString() : QLatin1Char(' ') + suffix);
}

QString OperationTexts::progressStateText(const ProgressEvent& event)
{
    const int kind = event.processKind;
    // Jobs over many objects have no one target to name.
    if (kind == 0 || kind == 3 || kind == 5 || kind == 12 || kind > 15)
        return operationName(kind);
    QString state;
    switch (event.state) {
    case 0: state = tr("starting..."); break;
    case 1: state = tr("in progress..."); break;
    case 2: state = tr("finalizing..."); break;
    default:
        state = event.stopCode == 0   ? tr("has been completed.")
                : event.stopCode == 2 ? tr("has been canceled by user.")
                                      : tr("has been terminated.");
    }
    const QString target = event.target ? event.target->GetDisplayName() : QString();
    return QStringLiteral("%1 %2 %3").arg(operationName(kind), target, state);
}

QString OperationTexts::progressCountText(const ProgressEvent& event)
{
    return QStringLiteral("%1 %2 %3 of %4")
        .arg(operationVerb(event.processKind), unitWord(event.unit), QString::number(event.position),
             QString::number(event.total));
}

}
