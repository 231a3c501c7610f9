#include "ActionMessageText.h"

#include "RecoveryNumbering.h"
#include "ShellDialogs.h"

#include "Kernel/KernelErrors.h"
#include "Kernel/KernelEvents.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("actionMessageText", text);
}

QString sectorText(const char* single, const char* range, const ActionEvent& event)
{
    if (event.count == 1)
        return tr(single).arg(event.position);
    return tr(range).arg(event.position).arg(event.position + quint64(qint64(event.count) - 1));
}

QString unknownText(const ActionEvent& event)
{
    // The code as the kernel raised it: a question the recovery program has no number for keeps its own.
    const QString error =
        event.error ? tr(", ErrorCode: %1").arg(GetSystemErrorText(event.error)) : QString();
    return tr("Unknown error: %1, Ident: %2, First: %3, Total: %4, Name: %5%6")
        .arg(event.code)
        .arg(quintptr(event.process))
        .arg(event.position)
        .arg(event.count)
        .arg(event.text, error);
}

struct AnswerButton {
    int bit;
    const char* text;
};

// In the order the buttons are added to the box. Overwrite, Overwrite All and
// Force Dismount get no button.
const AnswerButton kButtons[] = {
    {NewPath, "New Path"}, {Abort, "Abort"},     {Retry, "Retry"}, {Ignore, "Ignore"}, {IgnoreAll, "Ignore All"},
    {Yes, "Yes"},          {YesToAll, "Yes All"}, {No, "Skip"},     {NoToAll, "Skip All"},
};

}

QString actionMessage(int recoveryCode, const ActionEvent& event)
{
    switch (recoveryCode) {
    case Recovery::ReadSectors:
        return sectorText("Cannot read sector %1", "Cannot read sectors from %1 to %2", event);
    case Recovery::WriteSectors:
        return sectorText("Cannot write to sector %1", "Cannot write to sectors from %1 to %2", event);
    case Recovery::CreateFolder: return tr("Cannot create folder %1").arg(event.text);
    case Recovery::CreateFile: return tr("Cannot create file %1").arg(event.text);
    case Recovery::ReadFile: return tr("Cannot read file %1").arg(event.text);
    case Recovery::WriteFile: return tr("Cannot write to file %1").arg(event.text);
    case Recovery::CloseFile: return tr("Cannot close file %1").arg(event.text);
    case Recovery::FileNotExists: return tr("File not exists %1").arg(event.text);
    case Recovery::FileProperties: return tr("Cannot get file properties %1").arg(event.text);
    case Recovery::UpdateDevice: return tr("Cannot update device %1").arg(event.text);
    case Recovery::LockVolume: return tr("Cannot lock volume %1").arg(event.text);
    case Recovery::DismountVolume: return tr("Cannot dismount volume %1").arg(event.text);
    case Recovery::UnlockVolume: return tr("Cannot unlock volume %1").arg(event.text);
    case Recovery::Compression: return tr("Compression error %1").arg(event.text);
    case Recovery::KernelException:
        return tr("Error \u0441ode 14 (exception thrown from kernel), please report  to support team");
    case Recovery::TargetCannotDecrypt:
        return tr("Unerase target location does not support file encryption.\nEncrypted file cannot be decrypted and "
                  "will be saved as\n%1")
            .arg(event.text);
    case Recovery::BadSectorsSkipped:
        return tr("Bad sector detected at offset: %1. Skipped %2 sectors. Device: %3")
            .arg(event.position)
            .arg(event.count)
            .arg(event.text);
    default: return unknownText(event);
    }
}

ActionMessage actionMessageText(QWidget* parent, const ActionEvent& event)
{
    ActionMessage result;
    // A notice that carries its whole text (a file-type template left out of the search).
    result.text = event.code == TemplateLeftOut ? event.text : actionMessage(Recovery::actionCode(event.code), event);
    if (event.allowed == 0)
        return result;
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Critical);
    box.setWindowTitle(event.text);
    box.setText(result.text);
    QList<QPair<QAbstractButton*, int>> buttons;
    for (const AnswerButton& answer : kButtons)
        if (event.allowed & answer.bit)
            buttons.append({box.addButton(tr(answer.text), QMessageBox::AcceptRole), answer.bit});
    // None of the allowed answers has a button: the box still closes, by OK.
    if (buttons.isEmpty())
        box.setStandardButtons(QMessageBox::Ok);
    shellDialogs().runBox(box);
    for (const auto& button : buttons)
        if (box.clickedButton() == button.first)
            result.answer = quint16(button.second);
    return result;
}
