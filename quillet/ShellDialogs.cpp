#include "ShellDialogs.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace {

class ModalDialogs : public IShellDialogs {
public:
    void runBox(QMessageBox& box) override { box.exec(); }
    QString existingFolder(QWidget* parent, const QString& caption, const QString& start,
                           QFileDialog::Options options) override
    {
        return QFileDialog::getExistingDirectory(parent, caption, start, options);
    }
    QString saveFileName(QWidget* parent, const QString& caption, const QString& proposed, const QString& filter,
                         QFileDialog::Options options) override
    {
        return QFileDialog::getSaveFileName(parent, caption, proposed, filter, nullptr, options);
    }
};

IShellDialogs* g_dialogs = nullptr;

void simpleBox(QWidget* parent, QMessageBox::Icon icon, const char* title, const QString& text)
{
    QMessageBox box(icon, QCoreApplication::translate("Quillet_S", title), text, QMessageBox::Ok, parent);
    shellDialogs().runBox(box);
}

}

IShellDialogs& shellDialogs()
{
    static ModalDialogs modal;
    return g_dialogs ? *g_dialogs : modal;
}

void setShellDialogs(IShellDialogs* dialogs)
{
    g_dialogs = dialogs;
}

void warningBox(QWidget* parent, const QString& text)
{
    simpleBox(parent, QMessageBox::Warning, "Warning", text);
}

void informationBox(QWidget* parent, const QString& text)
{
    simpleBox(parent, QMessageBox::Information, "Information", text);
}

void errorBox(QWidget* parent, const QString& text)
{
    simpleBox(parent, QMessageBox::Critical, "Error", text);
}

void errorBox(QWidget* parent, const QString& text, const QString& title)
{
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
    shellDialogs().runBox(box);
}
