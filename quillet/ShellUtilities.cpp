#include "ShellUtilities.h"

#include "ShellDialogs.h"
#include "ShellState.h"

#include <QCoreApplication>

QString selectNewPath(QWidget* parent)
{
    QFileDialog::Options options = QFileDialog::ShowDirsOnly;
    if (shell().bootEnvironment)
        options |= QFileDialog::DontUseNativeDialog;
    return shellDialogs().existingFolder(parent, QCoreApplication::translate("selectNewPath", "Select New Path"),
                                         options);
}
