#pragma once

// Stands in for the program's message box until it exists. The boxes go
// through a presenter that tests replace, so no test ever blocks on a dialog.

#include <QMessageBox>
#include <QString>

class QWidget;

class Message {
public:
    class Presenter {
    public:
        virtual ~Presenter() = default;
        virtual QMessageBox::StandardButton show(const QString& title, const QString& text, QMessageBox::Icon icon,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton, QWidget* parent) = 0;
    };

    static QMessageBox::StandardButton showMessage(const QString& title, const QString& text, QMessageBox::Icon icon,
                                                   QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                   QMessageBox::StandardButton defaultButton = QMessageBox::Ok,
                                                   QWidget* parent = nullptr);
    // A yes/no question; true for Yes.
    static bool ask(const QString& text, QWidget* parent = nullptr);

    // Null restores the real message boxes.
    static void setPresenter(Presenter* presenter);
};
