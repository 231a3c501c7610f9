/*
 * Builds the update wizard: four pages joined by signals, and the history model that the first one
 * lists. WelcomePage asks for the latest version as soon as it is constructed, and its two check
 * boxes, of which at most one is ticked, decide between the update page and the rollback page. The
 * version numbers go to those pages, and their result to FinishPage, through the connections made
 * in UpdateWizard. Whether the welcome page can only be closed is kept in the text of the Next
 * button. runUpdateWizard turns the outcome into one bool.
 */
#include "UpdateWizard.h"

#include "ProductIdentity.h"
#include "QVarnuSettings.h"
#include "UpdatePages.h"
#include "VarnuUpdateManager.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace Update {

// With editing off, a double click on a cell is free to open the release notes.
Qt::ItemFlags MyItemModel::flags(const QModelIndex& index) const
{
    return QStandardItemModel::flags(index) & ~Qt::ItemIsEditable;
}

MyItemModel* createHistoryModel(QObject* parent)
{
    auto* model = new MyItemModel(0, 3, parent);
    model->setHeaderData(0, Qt::Horizontal, QObject::tr("Version"), Qt::EditRole);
    model->setHeaderData(1, Qt::Horizontal, QObject::tr("Installed"), Qt::EditRole);
    model->setHeaderData(2, Qt::Horizontal, QObject::tr("Status"), Qt::EditRole);
    // Entries are read from 0 up and each goes in at row 0, so the highest number ends on top:
    // versions 1.0, 1.1 and 1.2 at 0, 1 and 2 are shown as 1.2, 1.1, 1.0. The first entry without
    // a version ends the list, even if others follow it.
    for (int n = 0;; ++n) {
        const QString version = readUpdateHistory(n, HistoryVersion);
        if (version.isEmpty())
            break;
        model->insertRow(0);
        model->setData(model->index(0, 0), version, Qt::EditRole);
        model->setData(model->index(0, 1), readUpdateHistory(n, HistoryDate), Qt::EditRole);
        model->setData(model->index(0, 2), readUpdateHistory(n, HistoryTitle), Qt::EditRole);
        const QString notes = readUpdateHistory(n, HistoryNotes);
        if (!notes.isEmpty()) {
            // showUpdateNotes reads the notes back from the tool tip of column 0; without notes
            // the role stays unset and it shows nothing.
            model->setData(model->index(0, 0), notes, Qt::ToolTipRole);
            model->setData(model->index(0, 1), notes, Qt::ToolTipRole);
        }
    }
    return model;
}

WelcomePage::WelcomePage(const QString& productName, QWidget* parent)
    : QWizardPage(parent)
{
    setTitle(tr("%1 v. %2").arg(productName, productVersionText()));
    setSubTitle(tr("<br>This wizard checks the software to be up to date"));
    setPixmap(QWizard::WatermarkPixmap, QPixmap(QStringLiteral(":/images/watermark.png")));

    networkLabel = new QLabel(tr("<b>Network isn't operational!</b> Software update is not available."), this);
    networkLabel->setWordWrap(true);
    agreeBox = new QCheckBox(tr("I agree to download && install the latest software update"), this);
    // Ticked while still hidden, so an update is the default choice once LatestVersion shows the
    // box. Until then code must test for hidden as well as ticked.
    agreeBox->setChecked(true);
    agreeBox->hide();
    connect(agreeBox, &QCheckBox::toggled, this, &WelcomePage::updateCheckboxClicked);

    historyView = new QTreeView(this);
    historyView->setRootIsDecorated(true);
    historyView->setAlternatingRowColors(true);
    // A view does not own its model; the page as parent deletes it.
    historyView->setModel(createHistoryModel(this));
    historyView->setMaximumHeight(125);
    historyView->setAnimated(true);
    historyView->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(historyView, &QTreeView::clicked, this, &WelcomePage::enableRollbacks);
    connect(historyView, &QTreeView::doubleClicked, this, &WelcomePage::showUpdateNotes);

    rollbackBox = new QCheckBox(tr("Rollback current version to the previously installed version"), this);
    rollbackBox->setChecked(false);
    // Enabled by the first click on a history row, which also sends the version to go back to.
    rollbackBox->setEnabled(false);
    connect(rollbackBox, &QCheckBox::toggled, this, &WelcomePage::rollbackCheckboxClicked);

    notesLabel = new QLabel(this);
    notesLabel->setWordWrap(true);
    notesLabel->setOpenExternalLinks(true);
    headerLabel = new QLabel(this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(headerLabel);
    layout->addSpacing(10);
    layout->addWidget(networkLabel);
    layout->addWidget(agreeBox);
    layout->addWidget(historyView);
    layout->addWidget(rollbackBox);
    layout->addWidget(notesLabel);

    const ServiceSettings service = readServiceSettings();
    QString why;
    const QUrl url = updateQueryUrl(service.server, QString::number(productVersion()), &why);
    if (url.isEmpty()) {
        networkLabel->setText(tr("<b>Updates are off.</b> No update server is set (\"Server\" in the group "
                                 "\"Service\" of %1).")
                                  .arg(settingsFilePath().toHtmlEscaped()));
        // The page has no wizard yet while it is being constructed, so the button text waits for
        // initializePage.
        updatesOff = true;
        return;
    }
    // Child of the page, so closing the wizard early also ends the request; otherwise the manager
    // deletes itself after its answer.
    auto* manager = new VarnuUpdateManager(this);
    connect(manager, &VarnuUpdateManager::LatestVersion, this, &WelcomePage::LatestVersion);
    connect(manager, &VarnuUpdateManager::RequestFailed, this, [this](const QString& message) {
        networkLabel->setText(tr("<b>Network isn't operational!</b> Software update is not available.")
                              + QStringLiteral("<br>") + message.toHtmlEscaped());
    });
    manager->requestLatestVersion(url.toString());
}

void WelcomePage::initializePage()
{
    // Only a rollback can follow; Next closes until one is chosen.
    if (updatesOff)
        setNextText(tr("Close"));
}

// The text holds for the whole wizard, not just this page; rollbackCheckboxClicked puts Next back
// before a rollback leads on.
void WelcomePage::setNextText(const QString& text)
{
    if (wizard())
        wizard()->setButtonText(QWizard::NextButton, text);
}

// The comparison works only while both sides use the same translated Close, so that word has to
// change everywhere at once.
bool WelcomePage::nextReadsClose() const
{
    return wizard() && wizard()->buttonText(QWizard::NextButton) == tr("Close");
}

void WelcomePage::LatestVersion(const QString& text)
{
    const int n = versionTextToNumber(text);
    // An older version from the server counts as no update, just like an equal one.
    if (n > productVersion()) {
        newBuild = n;
        agreeBox->show();
        networkLabel->setText(tr("<b>Update is available!</b> Ready to download version <b>%1</b>")
                                  .arg(text.toHtmlEscaped()));
        emit NewVersionExists(n);
    } else {
        networkLabel->setText(tr("<b>Your version is the latest!</b> Software update is not available"));
        setNextText(tr("Close"));
    }
}

void WelcomePage::updateCheckboxClicked()
{
    // Unticking emits toggled in turn, but the other slot acts on an unticked box only when the
    // agree box is hidden, so the two slots do not chase each other.
    if (agreeBox->isChecked())
        rollbackBox->setChecked(false);
}

void WelcomePage::rollbackCheckboxClicked()
{
    if (rollbackBox->isChecked()) {
        agreeBox->setChecked(false);
        setNextText(tr("Next"));
    } else if (agreeBox->isHidden()) {
        setNextText(tr("Close"));
    }
}

void WelcomePage::enableRollbacks()
{
    const QModelIndexList selected = historyView->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    // The click may be in any column; the version is in column 0. Its number goes out at the
    // click, not when the box is ticked, so each further click sends a new one.
    const QVariant version = historyView->model()->index(selected.first().row(), 0).data(Qt::EditRole);
    if (!version.isValid())
        return;
    rollbackBox->setEnabled(true);
    if (!version.toString().isEmpty())
        emit Rollback(versionTextToNumber(version.toString()));
}

void WelcomePage::showUpdateNotes()
{
    const QModelIndexList selected = historyView->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    const QVariant notes = historyView->model()->index(selected.first().row(), 0).data(Qt::ToolTipRole);
    if (!notes.isValid())
        return;
    QMessageBox::information(this, tr("Release Notes"), notes.toString(), QMessageBox::Ok);
}

// A ticked rollback wins over the word Close, since a late answer that finds no update can set
// that word after the box was ticked. With neither box usable and ticked the page stays: while the
// answer is still awaited, Next works only for a rollback.
bool WelcomePage::validatePage()
{
    // Close ends the wizard here rather than in nextId, which the wizard also
    // asks while it lays out its buttons.
    if (nextReadsClose() && !(rollbackBox->isEnabled() && rollbackBox->isChecked())) {
        // Runs from the event loop, after the wizard is done with this click; reject makes
        // runUpdateWizard return false.
        QTimer::singleShot(0, wizard(), &QWizard::reject);
        return false;
    }
    return (agreeBox->isVisible() && agreeBox->isChecked()) || (rollbackBox->isEnabled() && rollbackBox->isChecked());
}

// isHidden, unlike isVisible, does not depend on the page being on screen, and the wizard may ask
// before it is. Without an offered and ticked update the answer is RollingBack, even with nothing
// ticked; validatePage is what stops Next then.
int WelcomePage::nextId() const
{
    return agreeBox->isChecked() && !agreeBox->isHidden() ? UpdateWizard::Updating : UpdateWizard::RollingBack;
}

FinishPage::FinishPage(QWidget* parent)
    : QWizardPage(parent)
{
    setTitle(tr("Complete"));
    setSubTitle(tr("Software has been updated successfully."));
    resultLabel = new QLabel(this);
    resultLabel->setWordWrap(true);
    resultLabel->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(resultLabel);
}

// Called by either working page; the last call decides the heading and what installed reports.
void FinishPage::UpdateComplete(const QString& title, bool ok)
{
    // A failed run is never headed as a success.
    succeeded = ok;
    setSubTitle(ok ? tr("Software has been updated successfully.") : tr("The update did not complete."));
    resultLabel->setText(title);
}

UpdateWizard::UpdateWizard(int startId, const QString& productName, QWidget* parent)
    : QWizard(parent)
{
    auto* welcome = new WelcomePage(productName, this);
    auto* update = new UpdatePage(productName, this);
    auto* rollback = new RollbackPage(productName, this);
    auto* finish = new FinishPage(this);
    // The welcome page has already sent its request, but the answer and even a refusal arrive
    // through the event loop, so connecting only now misses nothing.
    connect(welcome, &WelcomePage::NewVersionExists, update, &UpdatePage::setUpdateTo);
    connect(welcome, &WelcomePage::Rollback, rollback, &RollbackPage::RollbackTo);
    connect(update, &UpdatePage::UpdateComplete, finish, &FinishPage::UpdateComplete);
    connect(rollback, &RollbackPage::RollbackComplete, finish, &FinishPage::UpdateComplete);
    setPage(Welcome, welcome);
    setPage(Updating, update);
    setPage(RollingBack, rollback);
    setPage(Finished, finish);
    setStartId(startId);
    setOptions(QWizard::NoCancelButton | QWizard::HaveHelpButton | QWizard::NoBackButtonOnStartPage
               | QWizard::NoBackButtonOnLastPage);
    const QPixmap logo(QStringLiteral(":/images/logo.png"));
    setWindowIcon(QIcon(logo));
    setPixmap(QWizard::LogoPixmap, logo);
    setWizardStyle(QWizard::ModernStyle);
    setWindowTitle(productName + QLatin1Char(' ') + tr("Updates"));
    connect(this, &QWizard::helpRequested, this, &UpdateWizard::showHelp);
}

QString UpdateWizard::helpText(int pageId)
{
    switch (pageId) {
    case Welcome:
        return tr("This step provides options of downloading and installing the latest software, or rolling back "
                  "recently installed update back to the previously installed version. <br><br>If a new release has "
                  "been detected, you'll be notified and a new version displayed. Agree to the license terms and "
                  "click Next to proceed with an update.<br><br>If you want to rollback to the previously installed "
                  "version, select it in the listbox, click related checkbox below and click Next.<br><br>To read "
                  "release notes, double click the version in the listbox.");
    case Updating:
    case RollingBack:
        return tr("This step provides download and installation of the latest software update, as well as rollback "
                  "to the previously installed version.<br><br> The latest version download and installation starts "
                  "automatically.<br><br>Rollback to the previously installed version must be confirmed by clicking "
                  "the related button.<br><br>After updating or rolling back application is being closed and needs "
                  "to be re-started. In case if unsuccessful action, error code and error messages will be "
                  "displayed.<br>");
    case Finished:
        return tr("This is a confirmation of successfull or unsuccessfull update.<br><br>In case if the software has "
                  "been updated successfully, the latest version will be started after you close the application "
                  "and launch it again.<br><br>In case if any errors occured while downloading and installing "
                  "update, error codes and messsages will be displayed here.<br>");
    // Also reached with -1, the current id when no page is shown.
    default:
        return tr("This help is likely not to be of any help.");
    }
}

bool UpdateWizard::installed() const
{
    const auto* finish = qobject_cast<const FinishPage*>(page(Finished));
    return finish && finish->installed();
}

void UpdateWizard::showHelp()
{
    QMessageBox::information(this, tr("Update Help"), helpText(currentId()), QMessageBox::Ok);
}

bool runUpdateWizard()
{
    UpdateWizard wizard(UpdateWizard::Welcome, productDisplayName(), nullptr);
    // Finish can also be pressed after a failed run, so Accepted alone is not enough.
    return wizard.exec() == QDialog::Accepted && wizard.installed();
}

}
