/*
 * Bridges the editor's dialog interface to the static run() methods, turning their result codes
 * into true for OK and false otherwise.
 */
#include "StandardDialogs.h"

#include "FillBlockDlg.h"
#include "GotoDialogs.h"

#include <QDialog>

namespace HexEditor {

// Each starts from sector, node and offset 0; the out-parameter holds the
// answer only after OK.
bool StandardDialogs::goToOffset(Storage& storage, quint64 caretOffset, quint64& offset, QWidget* parent)
{
    // A local copy keeps the caller's offset unchanged after Cancel.
    quint64 answer = caretOffset;
    if (GotoOffsetDlg::run(&storage, caretOffset, answer, parent) != QDialog::Accepted)
        return false;
    offset = answer;
    return true;
}

bool StandardDialogs::goToSector(Storage& storage, quint64& offset, QWidget* parent)
{
    quint64 answer = 0;
    if (GotoSectorDlg::run(&storage, answer, parent) != QDialog::Accepted)
        return false;
    offset = answer;
    return true;
}

bool StandardDialogs::goToMftRecord(Storage& storage, quint64& offset, QWidget* parent)
{
    return GotoMftDlg::run(&storage, offset, parent) == QDialog::Accepted;
}

bool StandardDialogs::goToCatalogNode(Storage& storage, quint64& offset, QWidget* parent)
{
    // run() reads this as the node to show first.
    offset = 0;
    return GotoCatalogNodeDlg::run(&storage, offset, parent) == QDialog::Accepted;
}

bool StandardDialogs::fillPattern(const DiskArea& selection, QByteArray& pattern, QWidget* parent)
{
    // An accepted but empty pattern counts as a refusal, so the caller has at least one byte to
    // repeat.
    return FillBlockDlg::run(selection, pattern, parent) == QDialog::Accepted && !pattern.isEmpty();
}

void StandardDialogs::install()
{
    // A function-local static lives until the program ends, so the pointer handed over stays
    // valid.
    static StandardDialogs dialogs;
    if (!editorDialogs())
        setEditorDialogs(&dialogs);
}

}
