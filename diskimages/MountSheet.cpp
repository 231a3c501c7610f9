/*
 * Lets the user pick an existing disk image, give it a caption, choose a medium for a plain image
 * and see the resulting properties. A change of the page rereads the file and refills the
 * controls, while picking a medium refreshes only the property tree. The tree and the stored
 * options both take their descriptor from the same function, so what is shown and what is written
 * follow the same rules. A guard taken with tryAcquire keeps refilling the controls from starting
 * another refill.
 */
#include "diskimages/MountSheet.h"
#include "diskimages/ImageFileChoice.h"

#include "DiskImageDescriptor.h"
#include "PathEditCtrl.h"
#include "PropertyTreeCtrl.h"
#include "images/DiskImageTasks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace DiskImages {

namespace {

// Hands back the widget with its own type, so creating, naming and assigning it fit in one
// expression.
template <typename W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

}

MountSheet::MountSheet(OptionsOpen& options, quint16 attributes, QWidget* parent, const QString& name)
    : FeatureSheet(attributes, parent, name), m_options(&options)
{
    // A name given by the caller wins; the default applies only when there is none.
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("prefMountDI"));
    // The widgets are created in here, so it has to run before the path row and the caption are
    // configured.
    setupSheet();
    ChooseAnExistingImage(pathDiskImage, this);
    txtCaption->setPlaceholderText(tr("Use default (generated) Disk Image name"));
}

QString MountSheet::title() const
{
    return m_options->title();
}

QString MountSheet::description() const
{
    return tr("Select file name to mount(open) disk image from file.Successfully opened disk image will appear in "
              "<b>devices tree</b> and will be hosted by other device widgets.");
}

QIcon MountSheet::icon() const
{
    return m_options->actionIcon();
}

// The form is built first, so the base class's setup runs with the controls in place.
void MountSheet::setupSheet()
{
    buildForm();
    FeatureSheet::setupSheet();
}

void MountSheet::buildForm()
{
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    pathDiskImage = named(new PathEditCtrl(this), "pathDiskImage");
    top->addWidget(pathDiskImage);

    auto* row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout"));
    top->addLayout(row);
    label_12 = named(new QLabel(tr("Caption (Display &name):"), this), "label_12");
    label_12->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    txtCaption = named(new QLineEdit(this), "txtCaption");
    txtCaption->setMinimumWidth(260);
    label_12->setBuddy(txtCaption);
    row->addWidget(label_12);
    row->addWidget(txtCaption);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    auto* mediaRow = new QHBoxLayout;
    mediaRow->setObjectName(QStringLiteral("horizontalLayoutMedia"));
    top->addLayout(mediaRow);
    labelMediaType = named(new QLabel(tr("&Media type:"), this), "labelMediaType");
    labelMediaType->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The two rows are separate layouts; the shared minimum width lines up their fields.
    labelMediaType->setMinimumWidth(label_12->sizeHint().width());
    cmbMediaType = named(new QComboBox(this), "cmbMediaType");
    // The kind travels as item data, and chosenDescriptor reads it from there. The first entry,
    // kind 2, is also the fallback for a medium that isn't listed.
    for (quint32 kind : {2u, 3u, 1u, 4u})
        cmbMediaType->addItem(Descriptor::mediaTypeText(kind), kind);
    labelMediaType->setBuddy(cmbMediaType);
    mediaRow->addWidget(labelMediaType);
    mediaRow->addWidget(cmbMediaType);
    mediaRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // The activated signal comes only from the user's choice, so setting the index in
    // updateControls doesn't trigger it.
    connect(cmbMediaType, QOverload<int>::of(&QComboBox::activated), this, [this] { showDescriptor(); });

    treeImageProperties = named(new PropertyTreeCtrl(this), "treeImageProperties");
    // Room for the image's rows: the dialog sizes itself from its pages.
    treeImageProperties->setMinimumSize(420, 220);
    top->addWidget(treeImageProperties);
    chkAutoload = named(new QCheckBox(tr("&Auto-load mounted Disk Image when application starts"), this),
                        "chkAutoload");
    top->addWidget(chkAutoload);
}

void MountSheet::updateControls(FeatureSheet* changed)
{
    // The sender is tested first, so a change from another page never takes the guard. Once it is
    // taken, the code must reach the release below, or later refreshes would be skipped.
    if (changed != this || !m_guard.tryAcquire())
        return;
    const Descriptor file = readDescriptor(pathDiskImage->location());
    // Only a plain image can be read as another medium; the other kinds say
    // what they hold.
    const bool plain = file.imageType == 1 && !file.files().isEmpty();
    cmbMediaType->setEnabled(plain);
    cmbMediaType->setToolTip(plain ? QString()
                                   : tr("The image file gives its own media type: only a plain image can be read as "
                                        "another medium."));
    // The combo must be set before showDescriptor, which reads it through chosenDescriptor. With
    // an unlisted medium the index is -1 and becomes 0; for a plain image that first entry then
    // counts as the chosen medium.
    const int index = cmbMediaType->findData(file.mediaType);
    cmbMediaType->setCurrentIndex(index >= 0 ? index : 0);
    txtCaption->setText(file.caption);
    showDescriptor();
    m_guard.release();
}

// Reads the file anew and applies the chosen medium on top; the file itself isn't changed. A
// disabled combo means the last refresh found no plain image with files, so the descriptor is
// returned as read.
Descriptor MountSheet::chosenDescriptor(const QString& path) const
{
    Descriptor image = readDescriptor(path);
    const quint32 chosen = cmbMediaType->currentData().toUInt();
    if (!cmbMediaType->isEnabled() || chosen == image.mediaType)
        return image;
    image.mediaType = chosen;
    // A disc's data track has 2048-byte sectors, every other medium here 512.
    image.bytesPerSector = chosen == 4 ? 2048 : 512;
    // The count is recomputed from the first file's size, as the sector size may have changed:
    // 1048576 bytes give 2048 sectors of 512 bytes or 512 sectors of 2048. Division drops an
    // incomplete last sector, and a count of zero stays zero.
    if (image.sectorCount != 0) {
        const QFileInfo data(image.files().first());
        image.sectorCount = quint64(data.size()) / image.bytesPerSector;
    }
    return image;
}

void MountSheet::showDescriptor()
{
    treeImageProperties->setPropertyRoot(chosenDescriptor(pathDiskImage->location()).properties());
}

quint32 MountSheet::completeStatus(QString& message)
{
    // The base class's check runs first, so its words come before those about the image file.
    return ExistingImageStatus(pathDiskImage, FeatureSheet::completeStatus(message), message);
}

void MountSheet::readOptions()
{
    // While the guard is held, updateControls returns at once, so a change signalled by
    // setLocation can't replace the stored caption with the one from the file.
    if (!m_guard.tryAcquire())
        return;
    const Descriptor& image = m_options->descriptor;
    txtCaption->setText(image.caption);
    chkAutoload->setChecked(m_options->autoload);
    // Without an image in the options the row starts at the last folder.
    pathDiskImage->setLocation(image.files().isEmpty() ? m_options->folder : image.path);
    txtCaption->setFocus();
    m_guard.release();
}

void MountSheet::writeOptions()
{
    // The descriptor is built from the file again, not taken from the tree, so the current path
    // and medium decide what is stored.
    Descriptor image = chosenDescriptor(pathDiskImage->location());
    // An empty field keeps the name the file gives.
    if (!txtCaption->text().isEmpty())
        image.caption = txtCaption->text();
    m_options->descriptor = image;
    m_options->folder = pathDiskImage->locationFolder();
    m_options->autoload = chkAutoload->isChecked();
}

// Loading and saving both go through this element for the auto-load flag; the path sits one level
// up, directly under "disk-image".
SettingsXmlElement MountSheet::settingsElement(const SettingsXmlElement& element) const
{
    return element.child(QStringLiteral("disk-image")).child(key());
}

void MountSheet::loadXml(SettingsXmlElement element)
{
    chkAutoload->setChecked(settingsElement(element).readBool({QStringLiteral("autoload"), true}));
    pathDiskImage->setLocation(
        element.child(QStringLiteral("disk-image")).readPath({QStringLiteral("path"), defaultFolderMacro()}));
    FeatureSheet::loadXml(element);
}

void MountSheet::saveXml(SettingsXmlElement element, bool flush)
{
    // Only the folder is saved, so the next load starts there without an image selected.
    element.child(QStringLiteral("disk-image")).child(QStringLiteral("path")).setText(pathDiskImage->locationFolder());
    settingsElement(element).writeAttribute(QStringLiteral("autoload"), chkAutoload->isChecked()
                                                                             ? QStringLiteral("true")
                                                                             : QStringLiteral("false"));
    FeatureSheet::saveXml(element, flush);
}

PropertyItem* MountSheet::fillProperties(PropertyItem* root)
{
    return root->addGroup(title());
}

}
