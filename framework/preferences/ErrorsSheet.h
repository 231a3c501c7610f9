#pragma once

// How a long task reacts to read and write errors on a disk: the scope of an
// abort, the error limit, transfer attempts, disk lock and ignored errors. It
// edits "processing"/"error-handling" as a preference page and the task's own
// "error-handling" element as a page of a task dialog.

#include "FeatureSheet.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace Framework {

class ErrorsSheet : public FeatureSheet {
    Q_OBJECT
public:
    ErrorsSheet(quint16 attributes, QWidget* parent = nullptr, const QString& name = QString());

    QString key() const override;
    QString title() const override;
    QString description() const override;
    QIcon icon() const override;
    QString helpKey() const override;
    void updateControls(FeatureSheet* changed) override;
    void setupSheet() override;

    void saveXml(SettingsXmlElement element, bool saveDocument) override;
    void loadXml(SettingsXmlElement element) override;
    void resetDefaults() override;

    // Values of "abort".
    enum AbortScope : quint32 { AbortAll = 0, AbortFailed = 1, AbortIgnore = 2 };

private:
    void buildForm();

    QRadioButton* rbAbortAll = nullptr;
    QRadioButton* rbAbortFailed = nullptr;
    QRadioButton* rbAbortIgnore = nullptr;
    QLabel* lblErrorLimit = nullptr;
    QSpinBox* spinErrorLimit = nullptr;
    QLabel* label_3 = nullptr;
    QSpinBox* spinRetryAttempt = nullptr;
    QLabel* label_4 = nullptr;
    QSpinBox* spinSkipSectors = nullptr;
    QCheckBox* chkIgnorePreceding = nullptr;
    QCheckBox* chkLockSource = nullptr;
    QCheckBox* chkIgnoreLockErrors = nullptr;
    QCheckBox* chkIgnoreReadErrors = nullptr;
    QCheckBox* chkIgnoreWriteErrors = nullptr;
    QGroupBox* groupSpeedLimit = nullptr;
    QLineEdit* txtSpeedLimit = nullptr;
};

}
