#include "UpdatePages.h"

#include "ProductIdentity.h"
#include "QVarnuSettings.h"
#include "UpdateFiles.h"
#include "VarnuUpdateManager.h"
#include "wait_widget.h"

#include <QAbstractButton>
#include <QDebug>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWizard>

namespace Update {

namespace {

constexpr int kPollMs = 1000;
constexpr int kCancelledExitCode = 5;

QLabel* makeMessageLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setOpenExternalLinks(true);
    label->hide();
    return label;
}

QProgressBar* makeProgressBar(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setRange(1, 100);
    bar->setValue(33);
    bar->hide();
    return bar;
}

void showMessage(QLabel* label, const QString& text, bool isError)
{
    label->setText(isError && !text.isEmpty() ? QStringLiteral("<font color=red><b>Error:</b></font> ") + text : text);
    label->setVisible(!text.isEmpty());
}

// Adds 3 per poll; a value past the maximum is refused by the bar.
void pollStep(QProgressBar* bar)
{
    bar->setValue(bar->value() + 3);
}

}

QStringList setupSwitches()
{
    return {QStringLiteral("/SP-"), QStringLiteral("/SILENT"), QStringLiteral("/NOCANCEL"),
            QStringLiteral("/CLOSEAPPLICATIONS"), QStringLiteral("/RESTARTAPPLICATIONS")};
}

SetupRun::SetupRun(QObject* parent)
    : QObject(parent)
{
    connect(&process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            failedToStart = true;
    });
}

bool SetupRun::start(const QString& program, QString* error)
{
    if (process.state() != QProcess::NotRunning) {
        if (error)
            *error = tr("A setup program is already running.");
        return false;
    }
    // Checked here, right before the run: the file may have changed since it was fetched.
    if (!checkSetupProgram(program, error))
        return false;
    failedToStart = false;
    process.setProgram(program);
    process.setArguments(setupSwitches());
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QIODevice::ReadWrite);
    return true;
}

SetupRun::Outcome SetupRun::outcome() const
{
    if (failedToStart)
        return Outcome::FailedToStart;
    if (process.state() != QProcess::NotRunning)
        return Outcome::Running;
    return process.exitStatus() == QProcess::CrashExit ? Outcome::Crashed : Outcome::Exited;
}

UpdatePage::UpdatePage(const QString& name, QWidget* parent)
    : QWizardPage(parent)
    , productName(name)
{
    setTitle(tr("Update <i>%1</i>%2 ").arg(name, QStringLiteral("&trade;")));
    setSubTitle(tr("Current version components will be replaced with a new version"));
    statusLabel = makeMessageLabel(this);
    messageLabel = makeMessageLabel(this);
    progressBar = makeProgressBar(this);
    auto* grid = new QGridLayout(this);
    grid->addWidget(statusLabel, 0, 0);
    grid->addWidget(progressBar, 1, 0);
    grid->addWidget(messageLabel, 2, 0);
    spinner = new wait_widget(parent);
    spinner->setGeometry(7, 23, 32, 32);
    run = new SetupRun(this);
    connect(this, &UpdatePage::DownloadExists, this, &UpdatePage::ManageDownload);
}

void UpdatePage::setStatus(const QString& text)
{
    showMessage(statusLabel, text, false);
}

void UpdatePage::setMessage(const QString& text, bool isError)
{
    showMessage(messageLabel, text, isError);
}

void UpdatePage::initializePage()
{
    setStatus(tr("Checking download info..."));
    setMessage(QString(), true);
    const ServiceSettings service = readServiceSettings();
    QString why;
    const QUrl url = updateQueryUrl(service.server, service.downloadCode, &why);
    if (url.isEmpty()) {
        setMessage(why.toHtmlEscaped(), true);
        return;
    }
    qDebug().noquote() << "Update download information:" << url.toString();
    auto* manager = new VarnuUpdateManager(this);
    connect(manager, &VarnuUpdateManager::DownloadInfo, this, &UpdatePage::DownloadInfo);
    connect(manager, &VarnuUpdateManager::RequestFailed, this, [this](const QString& message) {
        setMessage(tr("Information about update has not been retrieved, communication error occured")
                       + QStringLiteral("<br>") + message.toHtmlEscaped(),
                   true);
    });
    manager->requestDownloadInfo(url.toString());
}

void UpdatePage::DownloadInfo(const QString& info)
{
    UpdateDownloadInfo parsed;
    QString why;
    if (!parseDownloadInfo(info, &parsed, &why)) {
        setMessage(tr("Information about update has not been retrieved, communication error occured")
                       + QStringLiteral("<br>") + why.toHtmlEscaped(),
                   true);
        return;
    }
    const QString version = versionNumberToText(newBuild);
    setupPath = setupPathFor(version, parsed.fileName);
    updateTitle = parsed.title;
    updateNotes = parsed.notes;
    if (QFile::exists(setupPath)) {
        emit DownloadExists(info, setupPath);
        return;
    }
    if (wizard() && wizard()->button(QWizard::BackButton))
        wizard()->button(QWizard::BackButton)->setEnabled(false);
    // Owned by the page: closing the wizard cancels the download and removes its part file.
    auto* manager = new VarnuUpdateManager(this);
    setStatus(tr("Downloading %1...").arg(parsed.address.toString().toHtmlEscaped()));
    connect(manager, &VarnuUpdateManager::UpdateProgress, this, &UpdatePage::UpdateProgress);
    connect(manager, &VarnuUpdateManager::UpdateDownloaded, this, &UpdatePage::UpdateDownloaded);
    connect(manager, &VarnuUpdateManager::RequestFailed, this, [this](const QString& message) {
        progressBar->hide();
        setMessage(message.toHtmlEscaped(), true);
    });
    progressBar->setRange(1, int(parsed.size));
    progressBar->show();
    manager->requestDownload(parsed, version);
}

void UpdatePage::UpdateProgress(qint64 pos)
{
    progressBar->setValue(int(pos));
}

void UpdatePage::ManageDownload(const QString& info, const QString& file)
{
    QMessageBox box(QMessageBox::Warning, tr("Detected local setup"),
                    tr("Installation file being downloaded previously detected locally:<br><br><b>%1</b><br><br>Do "
                       "you want to execute it <b>[Yes]</b> or download it again <b>[No]</b>?")
                        .arg(file.toHtmlEscaped()),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Yes);
    switch (box.exec()) {
    case QMessageBox::Yes:
        UpdateDownloaded(file);
        break;
    case QMessageBox::No:
        QFile::remove(file);
        QFile::remove(signaturePathFor(file));
        DownloadInfo(info);
        break;
    default:
        if (wizard())
            wizard()->reject();
        break;
    }
}

void UpdatePage::UpdateDownloaded(const QString& file)
{
    setStatus(tr("Downloaded to %1").arg(file.toHtmlEscaped()));
    progressBar->setRange(1, 100);
    progressBar->setValue(1);
    progressBar->show();
    setMessage(tr("Installing..."), false);
    QString why;
    if (!run->start(file, &why)) {
        progressBar->hide();
        setMessage(why.toHtmlEscaped(), true);
        return;
    }
    recordUpdateDownload(versionNumberToText(newBuild), file, updateTitle, updateNotes);
    QTimer::singleShot(kPollMs, this, &UpdatePage::InstallProgress);
}

void UpdatePage::InstallProgress()
{
    pollStep(progressBar);
    if (run->outcome() == SetupRun::Outcome::Running) {
        QTimer::singleShot(kPollMs, this, &UpdatePage::InstallProgress);
        return;
    }
    progressBar->setValue(100);
    setMessage(tr("Complete"), false);
    const QString version = versionNumberToText(newBuild);
    const int code = run->exitCode();
    if (run->outcome() == SetupRun::Outcome::Exited && code == 0) {
        finish(tr("<b><i>%1&trade;</i></b> has been successfully updated!<br><br>Installed the latest version <b>%2</b>")
                   .arg(productName, version),
               true);
        return;
    }
    QString head;
    QString status;
    if (run->outcome() == SetupRun::Outcome::FailedToStart) {
        head = tr("<b>The setup program could not be started: %1</b>").arg(run->problem().toHtmlEscaped());
        status = tr("Install Error (not started)");
    } else if (run->outcome() == SetupRun::Outcome::Crashed) {
        head = tr("<b>The setup program ended abnormally: %1</b>").arg(run->problem().toHtmlEscaped());
        status = tr("Install Error (crashed)");
    } else if (code == kCancelledExitCode) {
        head = tr("<b>Installation has been cancelled.</b>");
        status = tr("Update Cancelled");
    } else {
        head = tr("<b>Installation was interrupted with exit code %1.</b>").arg(code);
        status = tr("Install Error #%1").arg(code);
    }
    recordUpdateStatus(version, status);
    finish(head
           + tr("<br><br><b>%1</b> ver. <b>%2</b> has been successfully downloaded:<br> <i>%3</i>")
                 .arg(productName, version, setupPath.toHtmlEscaped())
               + tr("<br><br>You can still try executing software update manually."),
           false);
}

void UpdatePage::finish(const QString& text, bool succeeded)
{
    completed = true;
    emit UpdateComplete(text, succeeded);
    if (wizard())
        wizard()->next();
}

bool UpdatePage::validatePage()
{
    // An error keeps the wizard on this page: there is nothing to finish.
    return completed;
}

int UpdatePage::nextId() const
{
    return 3;
}

RollbackPage::RollbackPage(const QString& name, QWidget* parent)
    : QWizardPage(parent)
    , productName(name)
{
    setTitle(tr("Rollback <i>%1</i>%2").arg(name, QStringLiteral("&trade;")));
    setSubTitle(tr("Current version will be replaced with a previously installed version"));
    rollbackButton = new QPushButton(tr("Rollback current version"), this);
    connect(rollbackButton, &QPushButton::released, this, &RollbackPage::rollbackUpdate);
    statusLabel = makeMessageLabel(this);
    messageLabel = makeMessageLabel(this);
    progressBar = makeProgressBar(this);
    auto* grid = new QGridLayout(this);
    grid->addWidget(statusLabel, 0, 0);
    grid->addWidget(progressBar, 1, 0);
    grid->addWidget(rollbackButton, 2, 0);
    grid->addWidget(messageLabel, 3, 0);
    run = new SetupRun(this);
}

void RollbackPage::setStatus(const QString& text)
{
    showMessage(statusLabel, text, false);
}

void RollbackPage::setMessage(const QString& text, bool isError)
{
    showMessage(messageLabel, text, isError);
}

int RollbackPage::nextId() const
{
    return 3;
}

void RollbackPage::RollbackTo(int prev_build)
{
    prevBuild = prev_build;
    setMessage(QString(), true);
    setupPath.clear();
    const int entry = findUpdateForRollback(prev_build);
    if (entry < 0)
        return;
    const QString setup = readUpdateHistory(entry, HistorySetup);
    if (!QFile::exists(setup)) {
        setMessage(tr("<b>Rollback cancelled!</b><br><br>Previously downloaded installation hasn't been detected, "
                      "probably deleted:<br><br><b>%1</b>")
                       .arg(setup.toHtmlEscaped()),
                   true);
        rollbackButton->hide();
        return;
    }
    // Only a kept program of the update folder with a verified signature is offered.
    QString why;
    if (!checkSetupProgram(setup, &why)) {
        setMessage(tr("<b>Rollback cancelled!</b><br><br>%1").arg(why.toHtmlEscaped()), true);
        rollbackButton->hide();
        return;
    }
    if (prev_build == productVersion())
        rollbackButton->setText(tr("I want to repair currently installed version %1").arg(productVersionText()));
    else
        rollbackButton->setText(tr("I want to rollback currently installed version %1 to version %2")
                                    .arg(productVersionText(), versionNumberToText(prev_build)));
    rollbackButton->show();
    setupPath = setup;
}

void RollbackPage::rollbackUpdate()
{
    if (setupPath.isEmpty())
        return;
    setStatus(tr("Source: %1").arg(setupPath.toHtmlEscaped()));
    rollbackButton->hide();
    progressBar->setValue(1);
    progressBar->show();
    setMessage(tr("Installing..."), false);
    QString why;
    if (!run->start(setupPath, &why)) {
        progressBar->hide();
        setMessage(why.toHtmlEscaped(), true);
        return;
    }
    QTimer::singleShot(kPollMs, this, &RollbackPage::InstallProgress);
}

void RollbackPage::InstallProgress()
{
    pollStep(progressBar);
    if (run->outcome() == SetupRun::Outcome::Running) {
        QTimer::singleShot(kPollMs, this, &RollbackPage::InstallProgress);
        return;
    }
    progressBar->setValue(100);
    setMessage(tr("Complete"), false);
    const int code = run->exitCode();
    QString text;
    const bool succeeded = run->outcome() == SetupRun::Outcome::Exited && code == 0;
    if (succeeded) {
        text = tr("<b><i>%1&trade;</i></b> has been successfully rolled back to the version <b>%2</b>")
                   .arg(productName, versionNumberToText(prevBuild));
    } else {
        if (run->outcome() == SetupRun::Outcome::FailedToStart)
            text = tr("<b>The setup program could not be started: %1</b>").arg(run->problem().toHtmlEscaped());
        else if (run->outcome() == SetupRun::Outcome::Crashed)
            text = tr("<b>The setup program ended abnormally: %1</b>").arg(run->problem().toHtmlEscaped());
        else if (code == kCancelledExitCode)
            text = tr("<b>Rollback has been cancelled.</b>");
        else
            text = tr("<b>Rollback was interrupted with exit code %1.</b>").arg(code);
        text += tr("<br><br>You can still try to rollback software manually.");
    }
    completed = true;
    emit RollbackComplete(text, succeeded);
    if (wizard())
        wizard()->next();
}

}
