/*
 * Lets the user name an image file and shows the properties read from it, so that a check can be
 * run on the chosen image. The constructor builds the widgets before anything uses them;
 * readOptions fills the path from the options, updateControls reads that path and fills the tree,
 * and writeOptions reads the file once more into the options. readOptions and updateControls share
 * m_guard, so neither runs while the other is at work.
 */
#include "diskimages/VerifySheet.h"
#include "diskimages/ImageFileChoice.h"

#include "DiskImageDescriptor.h"
#include "PathEditCtrl.h"
#include "PropertyTreeCtrl.h"
#include "images/DiskImageTasks.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QVBoxLayout>

namespace DiskImages {

VerifySheet::VerifySheet(OptionsVerify& options, quint16 attributes, QWidget* parent, const QString& name)
    : FeatureSheet(attributes, parent, name), m_options(&options)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("prefVerifyDI"));
    // Has to come before the next line, which needs the path control that buildForm creates.
    setupSheet();
    ChooseAnExistingImage(pathDiskImage, this);
}

QString VerifySheet::title() const
{
    return m_options->title();
}

QString VerifySheet::description() const
{
    return tr("Select Disk Image file name to verify its integrity.");
}

QIcon VerifySheet::icon() const
{
    return m_options->actionIcon();
}

void VerifySheet::setupSheet()
{
    buildForm();
    FeatureSheet::setupSheet();
}

void VerifySheet::buildForm()
{
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    groupDefault = new QGroupBox(tr("Verify Disk Image"), this);
    groupDefault->setObjectName(QStringLiteral("groupDefault"));
    top->addWidget(groupDefault);
    auto* inside = new QVBoxLayout(groupDefault);
    pathDiskImage = new PathEditCtrl(QString(), QString(), groupDefault);
    pathDiskImage->setObjectName(QStringLiteral("pathDiskImage"));
    pathDiskImage->setMinimumHeight(20);
    inside->addWidget(pathDiskImage);
    treeImageProperties = new PropertyTreeCtrl(groupDefault);
    treeImageProperties->setObjectName(QStringLiteral("treeImageProperties"));
    // Room for the image's rows: the dialog sizes itself from its pages.
    treeImageProperties->setMinimumSize(420, 220);
    inside->addWidget(treeImageProperties);
}

void VerifySheet::updateControls(FeatureSheet*)
{
    // The guard holds one permit: a call that arrives while readOptions sets the path, or from
    // within this method, returns at once instead of reading the file again.
    if (!m_guard.tryAcquire())
        return;
    Descriptor shown = readDescriptor(pathDiskImage->location());
    treeImageProperties->setPropertyRoot(shown.properties());
    m_guard.release();
}

quint32 VerifySheet::completeStatus(QString& message)
{
    return ExistingImageStatus(pathDiskImage, FeatureSheet::completeStatus(message), message);
}

void VerifySheet::readOptions()
{
    if (!m_guard.tryAcquire())
        return;
    const Descriptor& image = m_options->descriptor;
    // Options that hold no image files yet give their folder instead, so the path starts from
    // there.
    pathDiskImage->setLocation(image.files().isEmpty() ? m_options->folder : image.path);
    m_guard.release();
}

void VerifySheet::writeOptions()
{
    m_options->descriptor = readDescriptor(pathDiskImage->location());
    m_options->folder = pathDiskImage->locationFolder();
}

SettingsXmlElement VerifySheet::settingsElement(const SettingsXmlElement& element) const
{
    return element.child(QStringLiteral("disk-image")).child(key());
}

}
