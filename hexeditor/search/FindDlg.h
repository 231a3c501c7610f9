#pragma once

// The hex editor's Find dialog: the pattern as ANSI text, hexadecimal bytes or
// Unicode text (the three fields follow each other), the direction, case,
// negation, expressions or wildcards, and per-block search. Find and Find All
// hand the criteria to the editor control; the dialog keeps its pattern and
// block-size histories and its options under "dialogs"/"SearchDlg".

#include "Criteria.h"

#include "GenericDlg.h"
#include "Threads/Generic.h"

#include <QSemaphore>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace HexEditor {

class EditorCtrl;

namespace Search {

class FindDlg : public GenericDlg {
    Q_OBJECT
public:
    static constexpr int MaxPatternBytes = 1024;

    // The editor is the parent and the receiver of the searches; it may be null.
    explicit FindDlg(EditorCtrl* editor);

    // Opens the dialog with the selected bytes (the first MaxPatternBytes) as
    // the pattern, or with the latest history pattern when nothing is
    // selected and the field is empty.
    void showFind(const QByteArray& selected);
    Criteria criteria() const;
    // The block size typed in, else the editor's sector size.
    quint32 blockSize() const;

    QString helpKey() const override;
    bool isComplete() const override;
    void reloadContent() override;
    void loadXml(SettingsXmlElement element) override;
    void saveXml(SettingsXmlElement element, bool saveDocument) override;
    QSize sizeHint() const override { return QSize(580, 460); }

    QComboBox* ansiField() const { return m_ansi; }
    QLineEdit* hexField() const { return m_hex; }
    QLineEdit* unicodeField() const { return m_unicode; }
    QComboBox* directionBox() const { return m_direction; }
    QCheckBox* notBox() const { return m_not; }
    QCheckBox* ignoreCaseBox() const { return m_ignoreCase; }
    QCheckBox* useFormatBox() const { return m_useFormat; }
    QComboBox* formatBox() const { return m_format; }
    QGroupBox* perBlockGroup() const { return m_perBlock; }
    QRadioButton* fromCursorButton() const { return m_fromCursor; }
    QRadioButton* fromBeginningButton() const { return m_fromBeginning; }
    QLineEdit* blockOffsetField() const { return m_blockOffset; }
    QComboBox* blockSizeBox() const { return m_blockSize; }
    QPushButton* findButton() const { return m_findButton; }
    QPushButton* findAllButton() const { return m_findAllButton; }

public slots:
    void onDialogChanged() override;
    void onButtonBoxClicked(QAbstractButton* button) override;
    void onANSIChanged(const QString& text);
    void onHexChanged(const QString& text);
    void onUnicodeChanged(const QString& text);
    void onSearchFinished(ResultCode code, const QString& note = QString());

signals:
    void stop();

protected:
    void changeEvent(QEvent* event) override;

private:
    void buildControls();
    QWidget* buildPatternGroup();
    QWidget* buildOptionsGroup();
    QWidget* buildPerBlockGroup();
    // Writes the Hex field as typing would: through its validator.
    void setHexText(const QString& text);
    QByteArray hexBytes() const;
    void closeOrKeepSearching();

    EditorCtrl* m_editor;
    QSemaphore m_syncGuard{1};
    QComboBox* m_ansi = nullptr;
    QLineEdit* m_hex = nullptr;
    QLineEdit* m_unicode = nullptr;
    QComboBox* m_direction = nullptr;
    QCheckBox* m_not = nullptr;
    QCheckBox* m_ignoreCase = nullptr;
    QCheckBox* m_useFormat = nullptr;
    QComboBox* m_format = nullptr;
    QGroupBox* m_perBlock = nullptr;
    QLabel* m_blockNote = nullptr;
    QRadioButton* m_fromCursor = nullptr;
    QRadioButton* m_fromBeginning = nullptr;
    QLineEdit* m_blockOffset = nullptr;
    QComboBox* m_blockSize = nullptr;
    QPushButton* m_findButton = nullptr;
    QPushButton* m_findAllButton = nullptr;
};

}
}
