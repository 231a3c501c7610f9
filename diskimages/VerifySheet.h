#pragma once

// The option page of the task that checks a disk image: the image or
// descriptor file to check, and the image's properties as read from the file
// at every validation of the dialog.

#include "FeatureSheet.h"

#include <QSemaphore>

class PathEditCtrl;
class PropertyTreeCtrl;
class QGroupBox;

namespace DiskImages {

class OptionsVerify;

class VerifySheet : public FeatureSheet {
    Q_OBJECT
public:
    VerifySheet(OptionsVerify& options, quint16 attributes, QWidget* parent = nullptr,
                const QString& name = QString());

    QString key() const override { return QStringLiteral("verify"); }
    QString title() const override;
    QString description() const override;
    QIcon icon() const override;
    QGroupBox* groupBox() const override { return groupDefault; }
    void updateControls(FeatureSheet* changed) override;
    quint32 completeStatus(QString& message) override;
    void readOptions() override;
    void writeOptions() override;
    // "disk-image"/"verify" below the dialog's element.
    SettingsXmlElement settingsElement(const SettingsXmlElement& element) const override;
    void setupSheet() override;

private:
    void buildForm();

    OptionsVerify* m_options;
    QSemaphore m_guard{1};

    QGroupBox* groupDefault = nullptr;
    PathEditCtrl* pathDiskImage = nullptr;
    PropertyTreeCtrl* treeImageProperties = nullptr;
};

}
