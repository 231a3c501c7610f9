#pragma once

// The two pages of the update wizard that do the work: the download and run of
// a newer version's setup program, and the run of a kept one (a rollback).
// A setup program runs only after its signature verified, just before the run.

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QWizardPage>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace Update {

class wait_widget;

// The switches every setup run gets, in this order.
QStringList setupSwitches();

// One run of a setup program, judged when it has ended.
class SetupRun : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Running, Exited, FailedToStart, Crashed };

    explicit SetupRun(QObject* parent = nullptr);
    // Checks the program (update folder, signature) and starts it; false with
    // the reason in error when it is not run.
    bool start(const QString& program, QString* error);
    Outcome outcome() const;
    int exitCode() const { return process.exitCode(); }
    QString problem() const { return process.errorString(); }

private:
    QProcess process;
    bool failedToStart = false;
};

class UpdatePage : public QWizardPage {
    Q_OBJECT
public:
    UpdatePage(const QString& productName, QWidget* parent = nullptr);

    void initializePage() override;
    bool validatePage() override;
    int nextId() const override;

signals:
    void DownloadExists(const QString& info, const QString& file);
    // succeeded is false for a setup program that failed, was cancelled or never ran.
    void UpdateComplete(const QString& text, bool succeeded);

public slots:
    void setUpdateTo(int new_build) { newBuild = new_build; }

private slots:
    void DownloadInfo(const QString& info);
    void UpdateProgress(qint64 pos);
    void InstallProgress();
    void UpdateDownloaded(const QString& file);
    void ManageDownload(const QString& info, const QString& file);

private:
    void setStatus(const QString& text);
    void setMessage(const QString& text, bool isError);
    void finish(const QString& text, bool succeeded);

    QString productName;
    QString setupPath;
    QString updateTitle;
    QString updateNotes;
    QProgressBar* progressBar = nullptr;
    int newBuild = 0;
    QLabel* messageLabel = nullptr;
    QLabel* statusLabel = nullptr;
    wait_widget* spinner = nullptr;
    SetupRun* run = nullptr;
    // Next leads on only once the setup program has ended.
    bool completed = false;
};

class RollbackPage : public QWizardPage {
    Q_OBJECT
public:
    RollbackPage(const QString& productName, QWidget* parent = nullptr);

    void initializePage() override {}
    bool validatePage() override { return completed; }
    int nextId() const override;

signals:
    void RollbackComplete(const QString& text, bool succeeded);

public slots:
    void RollbackTo(int prev_build);

private slots:
    void rollbackUpdate();
    void InstallProgress();

private:
    void setStatus(const QString& text);
    void setMessage(const QString& text, bool isError);

    QString productName;
    QPushButton* rollbackButton = nullptr;
    QProgressBar* progressBar = nullptr;
    int prevBuild = 0;
    QString setupPath;
    SetupRun* run = nullptr;
    QLabel* messageLabel = nullptr;
    QLabel* statusLabel = nullptr;
    bool completed = false;
};

}
