/*
 * Gives the empty about dialog the object name it is found by.
 */
#include "standins/Views.h"

AboutDlg::AboutDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("about"));
}

