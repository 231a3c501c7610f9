#pragma once

// Stands in for the wait form until the about box and wait form of the shell
// are built: a frameless, application-modal window with one line of text and
// the busy indicator, which the user cannot close.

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

    // A close request is honoured only while this is set; the owner sets it, then closes.
    bool allowClose = false;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* m_label;
    simpleMode_waitWidget* m_indicator;
};
