#include "standins/Message.h"

#include <QApplication>

namespace {
class BoxPresenter : public Message::Presenter {
public:
    QMessageBox::StandardButton show(const QString& title, const QString& text, QMessageBox::Icon icon,
                                     QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
                                     QWidget* parent) override
    {
        QMessageBox box(icon, title, text, buttons, parent);
        box.setDefaultButton(defaultButton);
        return QMessageBox::StandardButton(box.exec());
    }
};

Message::Presenter* g_presenter = nullptr;

Message::Presenter& presenter()
{
    static BoxPresenter boxes;
    return g_presenter ? *g_presenter : boxes;
}
}

QMessageBox::StandardButton Message::showMessage(const QString& title, const QString& text, QMessageBox::Icon icon,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton, QWidget* parent)
{
    return presenter().show(title, text, icon, buttons, defaultButton, parent);
}

bool Message::ask(const QString& text, QWidget* parent)
{
    return showMessage(QApplication::applicationName(), text, QMessageBox::Question,
                       QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, parent) == QMessageBox::Yes;
}

void Message::setPresenter(Presenter* presenter)
{
    g_presenter = presenter;
}
