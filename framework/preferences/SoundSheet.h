#pragma once

// The "Sound Notifications" child of the general page: a tune picker for
// each way a task can end, under a checkable box that switches the tunes on
// and off. It writes the "sound" element that the sound player reads.

#include "FeatureSheet.h"

#include <QHash>

class QGroupBox;
class QVBoxLayout;
class TunePickerCtrl;

namespace Framework {

class SoundSheet : public FeatureSheet {
    Q_OBJECT
public:
    SoundSheet(quint16 attributes, QWidget* parent = nullptr, const QString& name = QString());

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

    // The picker of a sound event, null for an event not offered here.
    TunePickerCtrl* picker(int event) const { return m_pickers.value(event); }

private:
    void buildForm();
    bool checkable() const;

    QGroupBox* groupDefault = nullptr;
    QVBoxLayout* layoutTunes = nullptr;
    QHash<int, TunePickerCtrl*> m_pickers;
};

}
