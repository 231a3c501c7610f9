/*
 * Sets up a path row for opening an image and judges its content, so that a page can pass the
 * row's completeness on as its own.
 */
#include "diskimages/ImageFileChoice.h"

#include "PathEditCtrl.h"
#include "FeatureSheet.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

namespace DiskImages {

void ChooseAnExistingImage(PathEditCtrl* path, FeatureSheet* sheet)
{
    // A free function has no class translation context, so the strings are looked up under
    // "DiskImages".
    const auto tr = [](const char* text) { return QCoreApplication::translate("DiskImages", text); };
    path->setLabel(tr("&Disk Image file name:"));
    path->setDialogTitle(tr("Open Disk Image File"));
    path->setCheckable(false);
    path->setMode(1);
    path->setFilter(QStringList{tr("All Files (*.*)"), tr("Disk Image File (*.dim)"), tr("Disk Image File (*.xdim)"),
                                tr("Virtual PC Disk Image (*.vhd)"), tr("VMware Disk Image (*.vmdk)")}
                        .join(QStringLiteral(";;")));
    QObject::connect(path, &PathEditCtrl::completeChanged, sheet, &FeatureSheet::completeChanged);
}

quint32 ExistingImageStatus(const PathEditCtrl* path, quint32 status, QString& message)
{
    // An empty path or a folder counts as missing. The error bit and its words are added to what
    // the caller already has, never replacing it.
    const QFileInfo file(path->location());
    if (file.exists() && !file.isDir())
        return status;
    message += QCoreApplication::translate("DiskImages", "Enter valid disk image file name to continue;");
    return status | WidgetStatus::Error;
}

}
