#pragma once

// One request to the update service: the latest version, the download
// information of a version, or the download of a setup program with its
// signature. A manager serves one request, ends with exactly one of its
// answer signals or RequestFailed, and then deletes itself.

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QFile;
class QNetworkReply;

namespace Update {

// A setup program is at most this large.
constexpr qint64 kMaxSetupSize = qint64(2) * 1024 * 1024 * 1024;

// The download information's four fields, checked.
struct UpdateDownloadInfo {
    qint64 size = 0;
    QUrl address;
    QString fileName;
    QString title;
    QString notes;
};

// "size|address|title|notes": a decimal size within kMaxSetupSize, an https
// address without user information whose file name is safe.
bool parseDownloadInfo(const QString& text, UpdateDownloadInfo* info, QString* error);
// A version text that fits the 16-bit version number; number gets its value.
bool parseVersionText(const QString& text, int* number);
// The query address on server; empty with the reason in error when the
// server setting is empty (updates off) or not an https address.
QUrl updateQueryUrl(const QString& server, const QString& version, QString* error);

using LatestVersionCallback = std::function<void(bool newer, int latestVersion)>;

class VarnuUpdateManager : public QNetworkAccessManager {
    Q_OBJECT
public:
    explicit VarnuUpdateManager(QObject* parent = nullptr);
    ~VarnuUpdateManager() override;

    // Each starts its request and returns true, or returns false and
    // announces the refusal through RequestFailed from the event loop.
    bool requestLatestVersion(const QString& url);
    bool requestDownloadInfo(const QString& url);
    // Into updateFolder()/versionText/fileName by way of a ".part" file; the
    // file is kept only with exactly info.size bytes and a signature from
    // "<address>.sig" that verifies, kept beside it as "<file>.sig".
    bool requestDownload(const UpdateDownloadInfo& info, const QString& versionText);

    void setCurrentVersion(int number) { currentVersion = number; }
    void setCallback(LatestVersionCallback handler) { callback = std::move(handler); }
    void setTimeoutSeconds(int seconds) { timeoutSeconds = seconds; }

signals:
    void LatestVersion(const QString& version);
    void DownloadInfo(const QString& info);
    void UpdateProgress(qint64 bytesReceived);
    void UpdateDownloaded(const QString& file);
    void RequestFailed(const QString& message);

public slots:
    void GotLatestVersion(const QString& ver);

private:
    enum class Stage { None, LatestVersion, DownloadInfo, Download, Signature };

    bool start(Stage stage, const QUrl& url, qint64 limit);
    bool refuse(const QString& message);
    void onReadyRead();
    void onFinished();
    // The reply's failure as a sentence, or empty when it counts.
    QString replyProblem() const;
    void finishLatestVersion();
    void finishDownloadInfo();
    void finishDownload();
    void finishSignature();
    void fail(const QString& message);
    void done();

    LatestVersionCallback callback;
    QPointer<QNetworkReply> reply;
    Stage stage = Stage::None;
    QByteArray body;
    qint64 bodyLimit = 0;
    qint64 bytesReceived = 0;
    std::unique_ptr<QFile> targetFile;
    UpdateDownloadInfo download;
    QString setupPath;
    QString abortReason;
    int currentVersion = 0;
    int timeoutSeconds = 60;
};

// Asks the configured service whether a version newer than the program's
// exists; the callback runs at most once, and not at all when updates are
// off or the request fails. False when updates are off.
bool checkLatestVersion(LatestVersionCallback callback);

}
