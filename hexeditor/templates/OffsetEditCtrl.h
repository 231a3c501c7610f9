#pragma once

// A template position typed as sector:offset (the sector that holds the byte
// and the byte's place in it), both hexadecimal or both decimal as the hex
// editor shows offsets. A lone number is a sector; text that names no byte
// of the storage reads as 0.

#include <QLineEdit>

namespace HexEditor {

class Storage;

class OffsetEditCtrl : public QLineEdit {
    Q_OBJECT
public:
    // Without a storage (or one without sectors) the control stays disabled.
    explicit OffsetEditCtrl(Storage* storage, QWidget* parent = nullptr);

    quint64 offset() const;
    // Shows the offset and reports what the text now stands for.
    void setOffset(quint64 offset);
    // Keeps the position while the number base changes.
    void setHexMode(bool hex);
    bool hexMode() const { return m_hex; }

signals:
    void offsetChanged(qulonglong offset);

private:
    void showOffset(quint64 offset);
    bool usable() const { return m_sectorSize != 0; }

    Storage* m_storage;
    quint64 m_sectorSize = 0;
    bool m_hex = false;
    int m_offsetWidth = 3;
};

}
