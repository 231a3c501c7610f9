#pragma once

// The "Map Network Share" dialog: a drive name, a network folder picked from
// the shares the network offers or typed, and the login to map it with. Only
// the user name, the domain and the start-up choice are remembered; the
// password never reaches the settings.

#include "GenericDlg.h"

#include <QComboBox>

#include <functional>

class QCheckBox;
class QLineEdit;
class QToolButton;
class SolutionNoteCtrl;

// The network folder combo: its list is the network's shares, enumerated on
// the first opening of the list and kept for the run.
class NetworkSharesCtrl : public QComboBox {
    Q_OBJECT
public:
    explicit NetworkSharesCtrl(QWidget* parent = nullptr) : QComboBox(parent) {}
    void showPopup() override;
};

class NetworkShareDlg : public GenericDlg {
    Q_OBJECT
public:
    explicit NetworkShareDlg(QWidget* parent = nullptr);

    QString helpKey() const override { return QStringLiteral("mapping-network"); }
    bool isComplete() const override;
    QSize sizeHint() const override { return QSize(680, 360); }
    void saveXml(SettingsXmlElement element, bool saveDocument) override;
    void loadXml(SettingsXmlElement element) override;

    // Runs the dialog; on OK maps the share and records it. 1 when the user
    // accepted, 0 otherwise. A failed mapping throws GenericError and
    // records nothing.
    static int execMapping(const QString& networkPath, QWidget* parent);

    // Runs a dialog modally; tests replace it so that nothing blocks.
    using Runner = std::function<int(NetworkShareDlg& dialog)>;
    static void setRunner(Runner runner);

    QComboBox* driveCombo() const { return m_drive; }
    NetworkSharesCtrl* networkCombo() const { return m_network; }
    QLineEdit* domainEdit() const { return m_domain; }
    QLineEdit* userEdit() const { return m_user; }
    QLineEdit* passwordEdit() const { return m_password; }
    QCheckBox* automapCheck() const { return m_automap; }
    QToolButton* resetButton() const { return m_reset; }
    SolutionNoteCtrl* note() const { return m_note; }
    DialogHeaderCtrl* header() const { return m_header; }

public slots:
    void onResetNetworkShares();
    // Belongs to a browse button the dialog keeps hidden.
    void onBrowseMountPoint() {}

private:
    static int run(NetworkShareDlg& dialog);

    DialogHeaderCtrl* m_header = nullptr;
    QComboBox* m_drive = nullptr;
    NetworkSharesCtrl* m_network = nullptr;
    QLineEdit* m_domain = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
    QCheckBox* m_automap = nullptr;
    QToolButton* m_reset = nullptr;
    SolutionNoteCtrl* m_note = nullptr;
};
