#pragma once

// The editor's go-to and fill questions answered by the dialogs of this folder.

#include "EditorServices.h"

namespace HexEditor {

class StandardDialogs : public EditorDialogs {
public:
    bool goToOffset(Storage& storage, quint64 caretOffset, quint64& offset, QWidget* parent) override;
    bool goToSector(Storage& storage, quint64& offset, QWidget* parent) override;
    bool goToMftRecord(Storage& storage, quint64& offset, QWidget* parent) override;
    bool goToCatalogNode(Storage& storage, quint64& offset, QWidget* parent) override;
    bool fillPattern(const DiskArea& selection, QByteArray& pattern, QWidget* parent) override;

    // Installs the one instance unless dialogs are already set.
    static void install();
};

}
