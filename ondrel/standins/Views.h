#pragma once

// Stands in for the views and dialogs that do not exist yet: empty views
// under their real names and object names, with the slots the main window
// and the window manager connect. Each real view replaces its class here.

#include "GenericView.h"
#include "NodeRoot.h"

#include <QDialog>

class AboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit AboutDlg(QWidget* parent = nullptr);
};

