#pragma once

// The update wizard: it asks the update service for the latest version, lists
// the versions it installed before, and leads to an update or a rollback.

#include <QStandardItemModel>
#include <QString>
#include <QWizard>
#include <QWizardPage>

class QCheckBox;
class QLabel;
class QTreeView;

namespace Update {

// The history's cells are read-only.
class MyItemModel : public QStandardItemModel {
    Q_OBJECT
public:
    using QStandardItemModel::QStandardItemModel;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
};

// One row per history entry, newest first: Version, Installed, Status.
MyItemModel* createHistoryModel(QObject* parent);

class WelcomePage : public QWizardPage {
    Q_OBJECT
public:
    WelcomePage(const QString& productName, QWidget* parent = nullptr);

    void initializePage() override;
    bool validatePage() override;
    int nextId() const override;

    QTreeView* history() const { return historyView; }

signals:
    void NewVersionExists(int new_build);
    void Rollback(int prev_build);

private slots:
    void updateCheckboxClicked();
    void rollbackCheckboxClicked();
    void enableRollbacks();
    void showUpdateNotes();
    void LatestVersion(const QString& text);

private:
    void setNextText(const QString& text);
    bool nextReadsClose() const;

    QLabel* networkLabel = nullptr;
    QCheckBox* agreeBox = nullptr;
    QTreeView* historyView = nullptr;
    QCheckBox* rollbackBox = nullptr;
    QLabel* notesLabel = nullptr;
    QLabel* headerLabel = nullptr;
    int newBuild = 0;
    bool updatesOff = false;
};

class FinishPage : public QWizardPage {
    Q_OBJECT
public:
    explicit FinishPage(QWidget* parent = nullptr);
    void initializePage() override {}
    int nextId() const override { return -1; }
    // Whether the setup program or rollback that led here ended well.
    bool installed() const { return succeeded; }

public slots:
    void UpdateComplete(const QString& title, bool succeeded);

private:
    QLabel* resultLabel = nullptr;
    bool succeeded = false;
};

class UpdateWizard : public QWizard {
    Q_OBJECT
public:
    enum PageId { Welcome = 0, Updating = 1, RollingBack = 2, Finished = 3 };
    UpdateWizard(int startId, const QString& productName, QWidget* parent = nullptr);

    // The help text of a page id.
    static QString helpText(int pageId);
    // Whether a setup or rollback ended well: only then does a new version run.
    bool installed() const;

private slots:
    void showHelp();
};

// Modal; true when the user pressed Finish after a setup or rollback that
// ended well, which the program must restart for. A failed, cancelled or
// never-started one installed nothing.
bool runUpdateWizard();

}
