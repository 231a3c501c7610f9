#pragma once

// The scan page: the quick scan of the chosen volume, the fill of the
// found-files tree, then the search by signatures, with their states,
// progress and counts, and the filters of the tree. The main window routes
// the jobs' progress and ends here by their names in the running-job list.

#include <QVector>
#include <QWidget>

#include <functional>
#include <memory>

class CEntry;
class CProcess;
class CVolume;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class cScanner;
class simpleMode_Proxy;
class simpleMode_fillTree_thread;
class simpleMode_treeModel;
class simpleMode_treeView;
class simpleMode_waitWidget;

// How the page makes the scanner of a volume and starts the device scan over
// it: the kernel's unless replaced. Without both the search by signatures is
// not available.
struct SignatureSearch {
    std::function<cScanner*(CVolume* volume, const QVector<int>& types)> createScanner;
    // The started job, or null when it cannot start.
    std::function<CProcess*(cScanner* scanner)> startSearch;
};

class simpleMode_treeWidget : public QWidget {
    Q_OBJECT
public:
    // Page states.
    enum { QuickScanPhase = 0, Searching = 1, Stopped = 2, Finished = 3, Terminated = 4 };

    explicit simpleMode_treeWidget(QWidget* parent = nullptr);
    ~simpleMode_treeWidget() override;

    static SignatureSearch kernelSignatureSearch();
    static void setSignatureSearch(SignatureSearch search);
    static bool signatureSearchAvailable();

    void startScan();
    void startQuickScan();
    void onQuickScanFinished(int stopCode);
    void onSignatureSearchFinished(int stopCode);
    // entry: the found file in the scanned volume, as the scan's event carries it.
    void onSignatureFileFound(quint64 size, int typeIndex, CEntry* entry);
    void showProgress(int percent, int remainingSeconds);
    void deleteScanner();

    CVolume* volume = nullptr;
    QVector<int> chosenTypes;

    simpleMode_treeView* view() const { return m_view; }
    simpleMode_treeModel* model() const { return m_model; }
    simpleMode_Proxy* proxy() const { return m_proxy; }
    simpleMode_fillTree_thread* fillThread() const { return m_fillThread; }
    cScanner* scanner() const { return m_scanner.get(); }
    QProgressBar* progressBar() const { return m_progress; }
    QToolButton* previewButton() const { return m_previewButton; }
    QToolButton* organizerButton() const { return m_organizerButton; }
    QLabel* selectionLine() const { return m_selection; }
    int state() const { return m_state; }
    int signatureFileCount() const { return m_signatureFiles; }
    // The quick scan's and the search's status lines.
    QString statusText() const;
    QString signatureStatusText() const;
    QString timeLeftText() const;
    QString foundText() const;

signals:
    void simpleMode_quickScanStarted();
    void simpleMode_quickScanFinished();

public slots:
    void on_pushButton_clicked();
    void on_toolButton_3_clicked();
    void startProcess();
    void simpleMode_fillTree_Finished();
    void comboBox_currentIndexChanged(int index);
    void needSort();

private:
    void buildForm();
    // Builds the found-files tree from the scanned volume on the fill thread.
    void fillTree();
    void setFiltersEnabled(bool enabled);
    void refilter();

    QLabel* m_quickStatus;
    QLabel* m_searchStatus;
    QLabel* m_found;
    QLabel* m_signatureCount;
    QLabel* m_title;
    QLabel* m_timeLeft;
    QLabel* m_selection;
    QProgressBar* m_progress;
    QPushButton* m_button;
    QComboBox* m_filter;
    QLineEdit* m_nameFilter;
    QToolButton* m_applyFilter;
    QToolButton* m_previewButton;
    QToolButton* m_organizerButton;
    simpleMode_waitWidget* m_busy;
    simpleMode_treeView* m_view;
    simpleMode_treeModel* m_model;
    simpleMode_Proxy* m_proxy;
    simpleMode_fillTree_thread* m_fillThread;
    std::unique_ptr<cScanner> m_scanner;
    CVolume* m_scannedVolume = nullptr;
    int m_signatureFiles = 0;
    int m_state = QuickScanPhase;
};
