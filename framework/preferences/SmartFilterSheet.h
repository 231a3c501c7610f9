#pragma once

// The "SMART Diagnostics" child of the error-handling page: which S.M.A.R.T.
// attributes end a long disk task when their rules are met, and how often
// during the task they are read. Kept in "error-smart-filter", which the
// task's S.M.A.R.T. filter reads.

#include "FeatureSheet.h"

class QCheckBox;
class QGroupBox;
class QSpinBox;
class QToolButton;
class SmartRulesCtrl;

namespace Framework {

class SmartFilterSheet : public FeatureSheet {
    Q_OBJECT
public:
    SmartFilterSheet(quint16 attributes, QWidget* parent = nullptr, const QString& name = QString());

    QString key() const override;
    QString title() const override;
    QString description() const override;
    QIcon icon() const override;
    QString helpKey() const override;
    QGroupBox* groupBox() const override { return groupDefault; }
    quint32 completeStatus(QString& message) override;
    void setupSheet() override;

    void saveXml(SettingsXmlElement element, bool saveDocument) override;
    void loadXml(SettingsXmlElement element) override;
    void resetDefaults() override;

public slots:
    void onSelectButton();

private:
    void buildForm();
    bool checkable() const;

    QGroupBox* groupDefault = nullptr;
    SmartRulesCtrl* ctrlSmartAttributes = nullptr;
    QToolButton* btnSelectAll = nullptr;
    QToolButton* btnSelectNone = nullptr;
    QCheckBox* chkPreliminaryCheck = nullptr;
    QSpinBox* spinFreq = nullptr;
};

}
