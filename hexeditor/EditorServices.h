#pragma once

// What the editor control's commands ask of parts that live outside it: the
// go-to and fill dialogs, the search with its find dialog, and the data
// transfer between the storage and files. Each is a small interface; while
// one is missing, the commands that need it stay disabled and their tool tips
// say why.

#include "DiskArea.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QWidget;

namespace Threads {
class Generic;
}

namespace HexEditor {

class Storage;

// The modal dialogs behind Go to Offset, Go to Sector, the MFT record and
// catalog node questions of the Navigate menu, and Fill block. Each returns
// true when the user accepted, with the answer in the out-parameter.
class EditorDialogs {
public:
    virtual ~EditorDialogs() = default;
    virtual bool goToOffset(Storage& storage, quint64 caretOffset, quint64& offset, QWidget* parent) = 0;
    virtual bool goToSector(Storage& storage, quint64& offset, QWidget* parent) = 0;
    virtual bool goToMftRecord(Storage& storage, quint64& offset, QWidget* parent) = 0;
    virtual bool goToCatalogNode(Storage& storage, quint64& offset, QWidget* parent) = 0;
    // A non-empty pattern to repeat over the selection.
    virtual bool fillPattern(const DiskArea& selection, QByteArray& pattern, QWidget* parent) = 0;
};

// Process-wide, like the message presenter; null (the start) disables the
// commands that need a dialog. The caller keeps ownership.
void setEditorDialogs(EditorDialogs* dialogs);
EditorDialogs* editorDialogs();

// The search of one control: its worker, its find dialog, and whether the
// last search can be continued.
class EditorSearch {
public:
    virtual ~EditorSearch() = default;
    // The worker thread, for the stop question and the close check.
    virtual Threads::Generic* worker() = 0;
    virtual void openFind(const QByteArray& initialPattern) = 0;
    virtual bool canContinue() const = 0;
    virtual void findNext() = 0;
    virtual void findPrevious() = 0;
    // The find dialog steps aside while the stop question is asked.
    virtual void hideFind() = 0;
    virtual void showFind() = 0;
};

// The data transfer of one control between its storage and files.
class EditorTransfer {
public:
    virtual ~EditorTransfer() = default;
    virtual Threads::Generic* worker() = 0;
    // Starts the worker under the name given; the worker reports the rest.
    virtual void startSave(const QString& name, Storage& storage, const DiskArea& area, const QString& path) = 0;
    virtual void startInsert(const QString& name, Storage& storage, quint64 offset, const QString& path) = 0;
};

}
