#pragma once

// The application's preferences: the option container over the pages the
// application lists, always in advanced mode, with its own element
// "dialogs"/"SettingsDlg".

#include "preferences/FeatureContainerDlg.h"

class SettingsDlg : public FeatureContainerDlg {
    Q_OBJECT
public:
    // Runs a dialog modally and returns its result; tests replace it so that nothing blocks.
    using Runner = int (*)(SettingsDlg& dialog);
    static void setRunner(Runner runner);

    // Takes the pages as its children.
    SettingsDlg(const QList<FeatureSheet*>& pages, const QString& pageKey, QWidget* parent = nullptr);

    // Builds the application's preference pages and runs the dialog on them,
    // opened on the page of the key (the remembered page when empty). 1 for OK.
    static int showSettings(const QString& pageKey, QWidget* parent = nullptr);

    void loadXml(SettingsXmlElement element) override;

protected:
    void preparePages(const QString& key) override;
};
