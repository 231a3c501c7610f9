/*
 * Builds and runs an options page that picks a disk image file, shows the properties read from it
 * and lets the user replace its caption. The constructor creates the widgets and then configures
 * them; readOptions and writeOptions copy between the widgets and the options object, while
 * loadXml and saveXml keep the folder and the auto-load flag in the settings. updateControls and
 * readOptions share one try-only guard, so neither runs inside the other. The options object is
 * held by pointer and must outlive the page.
 */
#include "images/MountSheet.h"

#include "DiskImageDescriptor.h"
#include "PathEditCtrl.h"
#include "PropertyTreeCtrl.h"
#include "images/DiskImageTasks.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace DiskImages {

namespace {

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
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("prefMountDI"));
    // Creates the widgets that the lines below dereference, so it has to come first. Called from a
    // constructor, it runs this class's version even if a subclass overrides it.
    setupSheet();
    pathDiskImage->setLabel(tr("&Disk Image file name:"));
    pathDiskImage->setDialogTitle(tr("Open Disk Image File"));
    pathDiskImage->setCheckable(false);
    pathDiskImage->setMode(1);
    pathDiskImage->setFilter(QStringList{tr("All Files (*.*)"), tr("Disk Image File (*.dim)"),
                                         tr("Disk Image File (*.xdim)"), tr("Virtual PC Disk Image (*.vhd)"),
                                         tr("VMware Disk Image (*.vmdk)")}
                                 .join(QStringLiteral(";;")));
    connect(pathDiskImage, &PathEditCtrl::completeChanged, this, &FeatureSheet::completeChanged);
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
    // Filling the controls below may raise change signals that lead back here; the nested call
    // then finds the guard taken and returns.
    if (changed != this || !m_guard.tryAcquire())
        return;
    Descriptor shown = readDescriptor(pathDiskImage->location());
    treeImageProperties->setPropertyRoot(shown.properties());
    // Whatever was typed as caption is replaced by the one the file gives each time this runs.
    txtCaption->setText(shown.caption);
    m_guard.release();
}

quint32 MountSheet::completeStatus(QString& message)
{
    const quint32 status = FeatureSheet::completeStatus(message);
    const QFileInfo file(pathDiskImage->location());
    // A folder exists too, so it is ruled out separately: a page that shows just a folder is
    // incomplete.
    if (file.exists() && !file.isDir())
        return status;
    // Appended to the base class's text, as the error bit is added to its status, so neither
    // report is lost.
    message += tr("Enter valid disk image file name to continue;");
    return status | WidgetStatus::Error;
}

void MountSheet::readOptions()
{
    if (!m_guard.tryAcquire())
        return;
    const Descriptor& image = m_options->descriptor;
    txtCaption->setText(image.caption);
    chkAutoload->setChecked(m_options->autoload);
    // An image without files has no path to show yet, so the field starts in the remembered
    // folder.
    pathDiskImage->setLocation(image.files().isEmpty() ? m_options->folder : image.path);
    txtCaption->setFocus();
    m_guard.release();
}

void MountSheet::writeOptions()
{
    // Read again from the file, so the stored descriptor matches the path now in the field and not
    // an earlier one.
    Descriptor image = readDescriptor(pathDiskImage->location());
    // An empty field keeps the name the file gives.
    if (!txtCaption->text().isEmpty())
        image.caption = txtCaption->text();
    m_options->descriptor = image;
    m_options->folder = pathDiskImage->locationFolder();
    m_options->autoload = chkAutoload->isChecked();
}

SettingsXmlElement MountSheet::settingsElement(const SettingsXmlElement& element) const
{
    // The auto-load flag sits in a child named by key(), while the path sits directly under
    // disk-image and is thus shared by pages with different keys.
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
    // Just the folder is stored, not the file, so after a reload completeStatus asks for a file
    // again.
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
