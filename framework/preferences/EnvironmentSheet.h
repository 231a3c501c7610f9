#pragma once

// The "Environment" child of the general page: the application style, the
// default tool-bar style, the default help source, the notification after a
// task, and a button that makes every switched-off dialog and message show
// again.

#include "FeatureSheet.h"

class QCheckBox;
class QComboBox;
class QPushButton;

namespace Framework {

class EnvironmentSheet : public FeatureSheet {
    Q_OBJECT
public:
    EnvironmentSheet(quint16 attributes, QWidget* parent = nullptr, const QString& name = QString());

    QString key() const override;
    QString title() const override;
    QString description() const override;
    QIcon icon() const override;
    QString helpKey() const override;

    void saveXml(SettingsXmlElement element, bool saveDocument) override;
    void loadXml(SettingsXmlElement element) override;
    void resetDefaults() override;

public slots:
    // Applied to the settings file at once, whatever the dialog does next.
    void resetDialogs();

private:
    void buildForm();

    QComboBox* cboGUIStyle = nullptr;
    QComboBox* cboToolbarStyle = nullptr;
    QComboBox* cboHelpSource = nullptr;
    QCheckBox* chkNotifyEnd = nullptr;
    QPushButton* btnResetDialogs = nullptr;
};

}
