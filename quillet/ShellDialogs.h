#pragma once

// Every modal box and file dialog of the shell runs through one presenter, so
// that tests answer them without a modal loop. The default presenter shows
// them to the user.

#include <QFileDialog>
#include <QString>

class QMessageBox;
class QWidget;

class IShellDialogs {
public:
    virtual ~IShellDialogs() = default;
    // Runs the box modally; the clicked button is the box's clickedButton().
    virtual void runBox(QMessageBox& box) = 0;
    // The chosen existing folder, the dialog opened at start (none when
    // empty); empty when cancelled.
    virtual QString existingFolder(QWidget* parent, const QString& caption, const QString& start,
                                   QFileDialog::Options options) = 0;
    // The chosen file name; empty when cancelled.
    virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& proposed,
                                 const QString& filter, QFileDialog::Options options) = 0;
};

IShellDialogs& shellDialogs();
// Null restores the presenter that shows the dialogs; the caller keeps ownership.
void setShellDialogs(IShellDialogs* dialogs);

// A box titled "Warning" (or "Error" with the critical icon, "Information"
// with the information icon) with an OK button.
void warningBox(QWidget* parent, const QString& text);
void informationBox(QWidget* parent, const QString& text);
void errorBox(QWidget* parent, const QString& text);
// The same under a title of its own.
void errorBox(QWidget* parent, const QString& text, const QString& title);
