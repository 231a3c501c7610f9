#pragma once

// The central widget of the recovery program: the drive list page with the
// file-type choice, and the scan page. One main button scans on the first
// and recovers on the second; Back and the refresh button return to the
// drive list and drop everything of the scan.

#include "volume_Conteiner.h"
#include "simpleMode_treeWidget.h"

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QScrollArea;
class QTreeWidget;
class QTreeWidgetItem;
class CEntry;
class QModelIndex;
class QTemporaryDir;
class cScanner;
class simpleMode_FilterDialog;
class simpleMode_RDialog;
struct RecoverResult;

class simpleModeWidget : public QWidget {
    Q_OBJECT
public:
    explicit simpleModeWidget(QWidget* parent = nullptr);
    ~simpleModeWidget() override;

    volume_Conteiner* driveList() const { return m_driveList; }
    simpleMode_treeWidget* scanPage() const { return m_scanPage; }
    QTreeWidget* fileTypeTree() const { return m_types; }

    // Fills the file-type tree from the catalogue with the default checks.
    void fillFileTypes(const cScanner& catalogue);
    void addTemplateTypes(const cScanner& catalogue);
    // Back to the drive list page with nothing of a scan kept.
    void resetScanPage();
    // The running recovery's percent, and its end with the job's stop code.
    void recoveryProgress(int percent);
    void recoveryFinished(int stopCode);
    simpleMode_RDialog* progressDialog() const { return m_progressDialog; }
    simpleMode_FilterDialog* organizer() const { return m_organizer; }
    QPushButton* mainButton() const { return m_mainButton; }
    // The folder of the last recovery; empty after a cancelled choice.
    QString targetFolder() const { return m_targetFolder; }

signals:
    void simpleMode_back_clicked();
    void setRecovery_Enabled(bool enabled);
    void setPreview_Enabled(bool enabled);
    void scanEnable(bool enabled);
    // A temporary copy for the preview is ready: its path and the entry.
    void needShowPreview(const QString& path, quint64 entry);

public slots:
    void checkSize();
    void vol_list_clear();
    void vol_has_focus();
    void simpleMode_quickScanStarted();
    void simpleMode_quickScanFinished();
    // The main action: scans on the drive list, recovers on the scan page.
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();
    void on_pushButton_3_clicked();
    void on_treeWidget_itemChanged(QTreeWidgetItem* item, int column);
    void selectedFile(bool selected);
    void toolButton_5_simpleTreeWidget_clicked();
    void toolButton_2_simpleTreeWidget_clicked();
    void simpleMode_treeV_doubleClicked(const QModelIndex& index);
    void dblClicked(int index, quint64 volume);
    void checkEvalible_Recovery();
    void stopRecovery();

private:
    void buildForm();
    void updateGroupSpeeds();
    void scan();
    void recover();
    void leaveScanPage();
    // The entry of the first selected row when that row is a file.
    CEntry* selectedFileEntry() const;
    void decodeForPreview(CEntry* entry);

    volume_Conteiner* m_driveList;
    simpleMode_treeWidget* m_scanPage;
    QScrollArea* m_scroll;
    QWidget* m_header;
    QWidget* m_typesPanel;
    QTreeWidget* m_types;
    QPushButton* m_back;
    QPushButton* m_mainButton;
    simpleMode_RDialog* m_progressDialog;
    simpleMode_FilterDialog* m_organizer;
    // Preview copies: a folder only this user can enter, gone with the widget.
    std::unique_ptr<QTemporaryDir> m_previewFolder;
    bool m_updating = false;
    QString m_targetFolder;
    // What the running recovery did, and why a refused one did nothing.
    std::shared_ptr<const RecoverResult> m_recoveryResult;
    QString m_recoveryRefusal;
};

// The catalogue indices of the checked types below the item, in tree order.
void collectCheckedTypes(QTreeWidgetItem* item, QVector<int>* types);
