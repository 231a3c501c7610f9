#include "BulkTransfer.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>

namespace HexEditor {
namespace BulkTransfer {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("HexEditor::BulkTransfer::Thread", text);
}

QString dialogChooser(QWidget* parent, bool save, const QString& caption, const QString& proposal,
                     const QString& filters)
{
    return save ? QFileDialog::getSaveFileName(parent, caption, proposal, filters)
                : QFileDialog::getOpenFileName(parent, caption, proposal, filters);
}

FileChooser g_chooser = &dialogChooser;

}

void setFileChooser(FileChooser chooser)
{
    g_chooser = chooser ? chooser : &dialogChooser;
}

QString chooseFile(QWidget* parent, bool save, const QString& caption, const QString& proposal,
                   const QString& filters)
{
    return g_chooser(parent, save, caption, proposal, filters);
}

QString Job::title() const
{
    switch (kind) {
    case Kind::InsertFromFile:
        return tr("Insert data from file '%1'").arg(QFileInfo(sourceFile).fileName());
    case Kind::SaveToFile:
        return tr("Save selection to file '%1'").arg(QFileInfo(targetFile).fileName());
    default:
        return tr("Transfer data between storages");
    }
}

QString Job::messageKey() const
{
    switch (kind) {
    case Kind::SaveToFile:
        return QStringLiteral("bulk-save");
    case Kind::InsertFromFile:
        return QStringLiteral("bulk-import");
    default:
        return QStringLiteral("bulk-copy");
    }
}

Thread::Thread(QObject* parent) : Threads::Generic(QString(), parent) {}

}
}
