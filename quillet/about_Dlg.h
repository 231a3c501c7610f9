#pragma once

// The recovery program's About box: the product with its version, the
// versions of the update framework and of the storage kernel with the
// operating system's name, the maker's notice with a link to the product's
// web page, and Ok.

#include <QDialog>

class QLabel;

class about_Dlg : public QDialog {
    Q_OBJECT
public:
    explicit about_Dlg(QWidget* parent = nullptr);

    // The page the notice's link opens, whatever the link's text says.
    static QString productPage();

private slots:
    void on_pushButton_clicked();
    void on_label_2_linkActivated(const QString& link);

private:
    void setupForm();
};
