#pragma once

// Stands in for the central widget and the scan page until they are built:
// the widgets and operations the main window reaches, under their real names.
// It holds the drive list; the scan page shows the progress and the end of the
// jobs routed to it. Nothing here starts a scan: Scan stays disabled and says why.

#include "volume_Conteiner.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QThread;
class QTreeView;

// The scan page: status, progress, time left and the found-files view whose
// column widths the window settings keep.
class simpleMode_treeWidget : public QWidget {
    Q_OBJECT
public:
    explicit simpleMode_treeWidget(QWidget* parent = nullptr);

    void showProgress(int percent, int remainingSeconds);
    void onQuickScanFinished(int stopCode);
    void onSignatureSearchFinished(int stopCode);
    void onSignatureFileFound(quint64 size, int typeIndex);

    QTreeView* view() const { return m_view; }
    QProgressBar* progressBar() const { return m_progress; }
    QString timeLeftText() const;
    QString statusText() const;
    // The thread that fills the found-files tree; it never runs yet.
    QThread* fillThread() const { return m_fillThread; }
    int signatureFileCount() const { return m_signatureFiles; }

private:
    QLabel* m_status;
    QLabel* m_timeLeft;
    QProgressBar* m_progress;
    QTreeView* m_view;
    QThread* m_fillThread;
    int m_signatureFiles = 0;
};

class simpleModeWidget : public QWidget {
    Q_OBJECT
public:
    explicit simpleModeWidget(QWidget* parent = nullptr);

    volume_Conteiner* driveList() const { return m_driveList; }
    simpleMode_treeWidget* scanPage() const { return m_scanPage; }

    // Back to the drive list page with nothing of a scan kept.
    void resetScanPage();
    void recoveryProgress(int percent);
    void recoveryFinished(int stopCode);
    int recoveryPercent() const { return m_recoveryPercent; }
    int recoveryStopCode() const { return m_recoveryStopCode; }

public slots:
    // The main action: scans on the drive list, recovers on the scan page.
    void on_pushButton_clicked();

signals:
    void simpleMode_back_clicked();
    void setRecovery_Enabled(bool enabled);
    void scanEnable(bool enabled);

private:
    volume_Conteiner* m_driveList;
    simpleMode_treeWidget* m_scanPage;
    QPushButton* m_mainButton;
    int m_recoveryPercent = 0;
    int m_recoveryStopCode = 0;
};
