#pragma once

// The modal questions of the Navigate commands: a sector or cluster, an offset
// counted from the start, the caret or the end, an MFT record and an HFS+
// catalog node. Each run() shows its dialog over the editor, turns the
// accepted number into a byte offset of the storage and returns the dialog's
// result code (0 without a storage).

#include "GenericDlg.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QRadioButton;
class CVolume;

namespace HexEditor {

class HexInt64Validator;
class Storage;

// The frame, icon and OK/Cancel box every hex editor dialog shares.
class HexDialog : public GenericDlg {
    Q_OBJECT
public:
    explicit HexDialog(QWidget* parent);

protected:
    // The editor's own help page when the component has one, else the key.
    static QString helpKeyOr(const QString& key);
    QDialogButtonBox* makeButtonBox();
    // The grid above a vertical spacer of the height, an optional line and the buttons.
    QDialogButtonBox* finishForm(QLayout* grid, int spacerHeight, bool line = false);
    static QLabel* noteLabel(const QString& text, const QString& name, QWidget* parent);
    static QLineEdit* numberField(const QString& name, QWidget* parent);
};

class GotoSectorDlg : public HexDialog {
    Q_OBJECT
public:
    GotoSectorDlg(Storage* storage, quint64 firstSector, QWidget* parent = nullptr);

    // offset: in the sector shown first, out the byte offset after OK.
    static int run(Storage* storage, quint64& offset, QWidget* parent);

    bool isComplete() const override;
    QString helpKey() const override;
    // The byte offset of the typed sector; false when it does not convert.
    bool chosenOffset(quint64& offset) const;

public slots:
    void onSectorChanged(const QString& text);
    void onClusterChanged(const QString& text);

private:
    Storage* m_storage;
    CVolume* m_volume = nullptr;
    QLineEdit* m_sector;
    QLineEdit* m_cluster;
    QLabel* m_sectorRange;
    QLabel* m_clusterRange;
};

class GotoOffsetDlg : public HexDialog {
    Q_OBJECT
public:
    enum Origin : int { FromBeginning = 0, FromCurrent = 1, FromEnd = 2 };

    GotoOffsetDlg(Storage* storage, quint64 current, QWidget* parent = nullptr);

    static int run(Storage* storage, quint64 current, quint64& offset, QWidget* parent);
    // Shared by every offset dialog until the program ends.
    static int offsetOrigin();
    static void setOffsetOrigin(int origin);

    bool isComplete() const override;
    QString helpKey() const override;
    bool chosenOffset(quint64& offset) const;
    void updateRange();

private:
    bool typedValue(qint64& value) const;

    quint64 m_size;
    quint64 m_current;
    qint64 m_minimum = 0;
    qint64 m_maximum = 0;
    HexInt64Validator* m_validator;
    QLineEdit* m_offset;
    QLabel* m_minLabel;
    QLabel* m_maxLabel;
    QButtonGroup* m_origins;
};

class GotoMftDlg : public HexDialog {
    Q_OBJECT
public:
    GotoMftDlg(Storage* storage, QWidget* parent = nullptr);

    static int run(Storage* storage, quint64& offset, QWidget* parent);

    bool isComplete() const override;
    QString helpKey() const override;
    // The record's offset; 0 when the text fails the check.
    quint64 chosenOffset() const;

private:
    bool typedRecord(qint64& record) const;

    Storage* m_storage;
    quint64 m_count;
    QLineEdit* m_record;
    QLabel* m_range;
};

class GotoCatalogNodeDlg : public HexDialog {
    Q_OBJECT
public:
    GotoCatalogNodeDlg(Storage* storage, quint32 firstNode, QWidget* parent = nullptr);

    // offset: in the node shown first, out the node's byte offset after OK.
    static int run(Storage* storage, quint64& offset, QWidget* parent);

    bool isComplete() const override;
    QString helpKey() const override;
    quint64 chosenOffset() const;

private:
    bool typedNode(quint32& node) const;

    Storage* m_storage;
    quint32 m_count;
    QLineEdit* m_node;
    QLabel* m_range;
};

// How run() shows a dialog; tests answer it without an event loop.
using DialogRunner = int (*)(QDialog& dialog);
void setDialogRunner(DialogRunner runner);
int runDialog(QDialog& dialog);

}
