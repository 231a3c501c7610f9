#pragma once

// The hex editor's page of the Settings dialog: offsets, scrolling, the text
// columns, bytes per line and the font, stored where the editor control reads
// its own settings ("views"/"view-hexeditor"/"hex-editor").

#include "FeatureSheet.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

class HexEditorSheet : public FeatureSheet {
    Q_OBJECT
public:
    HexEditorSheet(quint16 attributes, QWidget* parent = nullptr, const QString& name = QString());

    QString key() const override;
    QString title() const override;
    QString description() const override;
    QIcon icon() const override;
    QString helpKey() const override;
    void setupSheet() override;

    void saveXml(SettingsXmlElement element, bool saveDocument) override;
    void loadXml(SettingsXmlElement element) override;
    void resetDefaults() override;

    QCheckBox* chkHexUseHexOffset = nullptr;
    QLabel* label_54 = nullptr;
    QLineEdit* txtHexScrollLines = nullptr;
    QLabel* label_55 = nullptr;
    QLineEdit* txtHexScrollPages = nullptr;
    QCheckBox* chkHexShowASCII = nullptr;
    QCheckBox* chkHexShowUnicode = nullptr;
    QLabel* label_28 = nullptr;
    QComboBox* cboBytesPerLine = nullptr;
    QLabel* label_56 = nullptr;
    QComboBox* cboHexFontFamilies = nullptr;
    QLabel* label_57 = nullptr;
    QComboBox* cboHexFontSize = nullptr;

private:
    void buildForm();
    // The editor's element, with "font" and "viewport", made where missing.
    static SettingsXmlElement editorElement();
};
