#pragma once

// The first preferences page: which local disks the storage kernel enumerates
// at start, how device serial numbers are read, which machine serial is the
// Computer ID, and where and how the application log file is written.

#include "FeatureSheet.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class PathEditCtrl;
class SolutionNoteCtrl;
class TagPatternEditorCtrl;

namespace Framework {

// The log file name pattern and its default, shared by the log's settings.
extern const XmlAttribute<QString> LogPatternKey;

class GeneralSheet : public FeatureSheet {
    Q_OBJECT
public:
    GeneralSheet(quint16 attributes, QWidget* parent = nullptr, const QString& name = QString());

    // The "init" word of "storages"; its default grows by the dynamic-disk bit
    // once the editor has set the kernel up.
    static XmlAttribute<quint32>& initKey();

    QString key() const override;
    QString title() const override;
    QString description() const override;
    QIcon icon() const override;
    QString helpKey() const override;
    void updateControls(FeatureSheet* changed) override;
    quint32 completeStatus(QString& message) override;

    void saveXml(SettingsXmlElement element, bool saveDocument) override;
    void loadXml(SettingsXmlElement element) override;
    void resetDefaults() override;

    quint32 initFlags() const { return m_initFlags; }

private:
    void buildForm();
    quint32 initWord(quint32 base) const;
    void setInitBoxes(quint32 word);
    QString logFileNameFor(const SettingsXmlElement& log) const;

    quint32 m_initFlags = 0;

    QComboBox* cboSNDetectMethod = nullptr;
    QComboBox* cboSerialIDSource = nullptr;
    QLabel* lblSNPreview = nullptr;
    QCheckBox* chkInitDynamic = nullptr;
    QCheckBox* chkInitHDD = nullptr;
    QCheckBox* chkInitRemovable = nullptr;
    QCheckBox* chkInitCD = nullptr;
    QCheckBox* chkInitFloppy = nullptr;
    PathEditCtrl* pathLogLocation = nullptr;
    QRadioButton* rbLogNameDefault = nullptr;
    QRadioButton* rbLogNameCustom = nullptr;
    TagPatternEditorCtrl* widgetPatternEditor = nullptr;
    QRadioButton* rbLogAppend = nullptr;
    QRadioButton* rbLogCreateNew = nullptr;
    QRadioButton* rbDetailMin = nullptr;
    QRadioButton* rbDetailMax = nullptr;
    SolutionNoteCtrl* solutionLog = nullptr;
};

}
