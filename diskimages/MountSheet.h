#pragma once

// The option page of the task that opens (mounts) a disk image: the image or
// descriptor file, a display name for the mounted disk, the image's
// properties as read from the file at every change of its name, the media
// type a plain image is read as, and whether the image is mounted again when
// the program starts.

#include "DiskImageDescriptor.h"
#include "FeatureSheet.h"

#include <QSemaphore>

class PathEditCtrl;
class PropertyTreeCtrl;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace DiskImages {

class OptionsOpen;

class MountSheet : public FeatureSheet {
    Q_OBJECT
public:
    MountSheet(OptionsOpen& options, quint16 attributes, QWidget* parent = nullptr, const QString& name = QString());

    QString key() const override { return QStringLiteral("open"); }
    QString title() const override;
    QString description() const override;
    QIcon icon() const override;
    // Reads the named file again and shows it; only for a change of this page.
    void updateControls(FeatureSheet* changed) override;
    quint32 completeStatus(QString& message) override;
    void readOptions() override;
    void writeOptions() override;
    // "disk-image"/"open" below the dialog's element.
    SettingsXmlElement settingsElement(const SettingsXmlElement& element) const override;
    void setupSheet() override;

    void loadXml(SettingsXmlElement element) override;
    void saveXml(SettingsXmlElement element, bool flush) override;
    PropertyItem* fillProperties(PropertyItem* root) override;

    QComboBox* mediaTypeBox() const { return cmbMediaType; }

private:
    void buildForm();
    // The file's descriptor with the chosen media type: a plain image is read
    // as the medium the user picks, with that medium's sector size.
    Descriptor chosenDescriptor(const QString& path) const;
    void showDescriptor();

    OptionsOpen* m_options;
    QSemaphore m_guard{1};

    PathEditCtrl* pathDiskImage = nullptr;
    QLabel* label_12 = nullptr;
    QLineEdit* txtCaption = nullptr;
    QLabel* labelMediaType = nullptr;
    QComboBox* cmbMediaType = nullptr;
    PropertyTreeCtrl* treeImageProperties = nullptr;
    QCheckBox* chkAutoload = nullptr;
};

}
