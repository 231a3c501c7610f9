#pragma once

// The small frameless window shown while a recovery job writes files: how
// many of the chosen files are written, where they go, the job's progress,
// and Cancel, which asks the central widget to stop the job. The central
// widget fills it, shows it and closes it at the job's end.

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

class simpleMode_RDialog : public QDialog {
    Q_OBJECT
public:
    explicit simpleMode_RDialog(QWidget* parent = nullptr);

    QLabel* countLine() const { return m_count; }
    QLabel* targetLine() const { return m_target; }
    QProgressBar* progressBar() const { return m_progress; }
    QPushButton* cancelButton() const { return m_cancel; }

signals:
    void stopRecovery();

public slots:
    // Asks for the stop only: the dialog stays until the job has ended.
    void on_pushButton_clicked();

private:
    QLabel* m_count;
    QLabel* m_target;
    QProgressBar* m_progress;
    QPushButton* m_cancel;
};
