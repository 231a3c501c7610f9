#pragma once

// The pattern that Fill block repeats over the selection: typed as text or as
// hexadecimal byte pairs (the two fields follow each other), 1 to 32 bytes.

#include "GotoDialogs.h"

#include "DiskArea.h"

#include <QSemaphore>

class HexLineEditCtrl;

namespace HexEditor {

class FillBlockDlg : public HexDialog {
    Q_OBJECT
public:
    static constexpr int MaxPattern = 32;

    FillBlockDlg(const DiskArea& selection, const QByteArray& pattern, QWidget* parent = nullptr);

    // After OK the pattern holds the chosen bytes; otherwise it is untouched.
    static int run(const DiskArea& selection, QByteArray& pattern, QWidget* parent);

    bool isComplete() const override;
    QString helpKey() const override;
    QByteArray pattern() const;

private:
    void onTextEdited(const QString& text);
    void onHexEdited();
    void showPatternSize();

    QSemaphore m_fieldGuard{1};
    QLineEdit* m_text;
    HexLineEditCtrl* m_hex;
    QLabel* m_range;
    QLabel* m_patternLabel;
};

}
