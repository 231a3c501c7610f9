#pragma once

// The page of a disk's backup file and restore points. In backup mode (an
// optional page after a disk-changing operation) the user decides whether
// the operation's changes go to the disk's backup file, and which file; in
// rollback mode the user picks a disk, may load another backup file of it,
// and picks the restore point to roll back to.
//
// Nothing on disk changes while the dialog is open: a chosen file is only
// read and checked against the disk, and what the choice does (use a new
// file, replace an old one, load its restore points) happens when the
// dialog is accepted.

#include "FeatureSheet.h"
#include "Kernel/CPartMan.h"
#include "diskmanager/DiskManagerOptions.h"

#include <QHash>
#include <QSemaphore>
#include <QStringList>

class NodeCore;
class NodeDevice;
class PathEditCtrl;
class QGroupBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QTreeWidget;
class QTreeWidgetItem;
class SolutionNoteCtrl;

namespace DiskManager {

class RollbackPartitionSheet : public FeatureSheet {
    Q_OBJECT
public:
    // What accepting the dialog does with the chosen backup file.
    enum class FileAction {
        Keep,      // the job's file as it is
        UseNew,    // a file that does not exist yet becomes the job's
        Overwrite, // an existing file of this disk is replaced at the next save
        Load,      // an existing file of this disk gives its restore points
    };

    RollbackPartitionSheet(Options& options, quint16 attributes, QWidget* parent = nullptr,
                           const QString& name = QString());

    QString key() const override { return QStringLiteral("rollback"); }
    QString title() const override { return title(false); }
    QString title(bool shortForm) const;
    QString description() const override;
    QIcon icon() const override;
    QGroupBox* groupBox() const override;
    quint32 completeStatus(QString& message) override;
    void readOptions() override;
    void writeOptions() override;
    void setupSheet() override;
    void loadXml(SettingsXmlElement element) override;
    void saveXml(SettingsXmlElement element, bool flush) override;
    PropertyItem* fillProperties(PropertyItem* root) override;

    bool isBackupMode() const;
    Options::Rollback* job() const { return m_job; }
    int selectedPoint() const { return m_selectedPoint; }
    FileAction pendingAction() const { return m_pendingAction; }
    QString pendingPath() const { return m_pendingPath; }
    // The restore points the history shows: the disk's own, or those that
    // loading the chosen file will give.
    QVector<PartManJob> shownRestorePoints() const;

    static QString restorePointName(int kind);
    static QIcon restorePointIcon(int kind);
    // The details of a restore point's parameter block, as the page shows them.
    static QString restorePointDetails(const PartManJob& point);

public slots:
    void onDeviceChanged(QListWidgetItem* current);
    void onRestorePointChanged(QTreeWidgetItem* current);
    void onBackupFileSelected(const QString& path, bool& accept);

private:
    void buildForm();
    void fillDeviceList();
    void takeJobOf(NodeDevice* disk);
    void refreshBackupInfo();
    void fillHistory(bool hasWriter, const QVector<PartManJob>& points);
    CPartMan* writer() const;
    void clearPending();
    bool inUse() const;

    Options* m_options;
    Options::Rollback* m_job;
    QStringList m_headerLabels;
    QHash<QListWidgetItem*, NodeDevice*> m_devices;
    QHash<QTreeWidgetItem*, PartManJob> m_restorePoints;
    int m_selectedPoint = -1;
    bool m_backupMode = false;

    FileAction m_pendingAction = FileAction::Keep;
    QString m_pendingPath;
    // What the chosen file holds, read when it was chosen.
    QVector<PartManJob> m_pendingPoints;
    QString m_pendingComment;
    QString m_pendingVersion;
    QByteArray m_pendingClient;

    QSemaphore m_guard{1};

    QGroupBox* groupDefault = nullptr;
    QListWidget* listDevices = nullptr;
    PathEditCtrl* pathBackupFile = nullptr;
    SolutionNoteCtrl* widgetBackupInfo = nullptr;
    QTreeWidget* treeRollbackHistory = nullptr;
    QGroupBox* groupBox_ = nullptr;
    QLabel* lblJobInfo = nullptr;
};

}
