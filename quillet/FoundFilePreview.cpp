#include "FoundFilePreview.h"

#include "ShellDialogs.h"

#include "Kernel/CEntry.h"

#include <QCoreApplication>

namespace FoundFilePreview {

namespace {

// Found files up to 30 MiB are previewed, exactly 30 MiB included.
constexpr quint64 kMostPreviewBytes = 31457280;
constexpr quint32 kEncryptedAttribute = 0x4000;

QString tr(const char* text)
{
    return QCoreApplication::translate("simpleModeWidget", text);
}

}

const char* const ButtonStyle =
    "QPushButton{min-width: 8em; font-size: 11px; color: white;}"
    "QPushButton{border-image: url(:/Quillet_S/Resources/pushbutton1.png) 5; border-width: 5;}"
    "QPushButton:hover{border-image: url(:/Quillet_S/Resources/pushbutton_hover.png) 5; border-width: 5;}"
    "QPushButton:pressed{border-image: url(:/Quillet_S/Resources/pushbutton_pressed.png) 5; border-width: 5;}"
    // Disabled: light text on a grey face, readable and plainly not clickable.
    "QPushButton:disabled{color: #eef1f5; border-image: none; background-color: #7a8494;"
    " border: 1px solid #5f6877; border-radius: 3px;}";

bool mayPreview(QWidget* parent, CEntry* entry)
{
    if (entry->GetTotalSize() > kMostPreviewBytes) {
        warningBox(parent, tr("Maximum file size for previewing is") + tr(" 30 MB"));
        return false;
    }
    if (entry->GetAttributes() & kEncryptedAttribute)
        warningBox(parent, tr("While previewing Encrypted file you will see\nthe raw data that is encrypted and "
                              "unreadable.\nRecovery cannot decrypt it: the file is saved still encrypted,\nas a raw "
                              "backup with the extension .EFS."));
    return true;
}

}
