#pragma once

// The notice the main window shows while the kernel enumerates: a frameless,
// application-modal window with one line of text and the busy indicator. The
// user cannot close it; its owner sets allowClose and then closes it.

#include <QDialog>

class QLabel;
class simpleMode_waitWidget;

class wait_form : public QDialog {
    Q_OBJECT
public:
    explicit wait_form(QWidget* parent = nullptr);

    // Rich text is allowed.
    void setText(const QString& text);
    // Refuses closing and runs the indicator from the left edge.
    void start();
    QString text() const;
    simpleMode_waitWidget* indicator() const { return m_indicator; }

    // A close request is honoured only while this is set; honouring one clears it.
    bool allowClose = false;

public slots:
    // Escape asks to close like any other request.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* m_label;
    simpleMode_waitWidget* m_indicator;
};
