/*
 * Talks to the update service over https: the latest version, the download information, or a setup
 * program with its signature. A request goes through start, which sets the stage; onReadyRead
 * gathers the answer in body or in the .part file, and onFinished picks the finish step for the
 * stage. A setup download is two requests in a row, and the file gets its final name only after
 * its signature verified. Success emits a signal, failure goes through fail, and then done
 * schedules the object's deletion, so the next request needs a new manager.
 */
#include "VarnuUpdateManager.h"

#include "ProductIdentity.h"
#include "QVarnuSettings.h"
#include "UpdateFiles.h"
#include "UpdateSignature.h"

#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTimer>
#include <QUrlQuery>

namespace Update {

namespace {

// Text answers are short; anything longer is not the service.
constexpr qint64 kVersionReplyLimit = 64;
constexpr qint64 kInfoReplyLimit = 256 * 1024;

QString tr(const char* text)
{
    return VarnuUpdateManager::tr(text);
}

bool setError(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

// Only https, with a host and no user information, which would put a
// password into the settings file and the log.
bool checkAddress(const QUrl& url, QString* error)
{
    if (!url.isValid() || url.host().isEmpty())
        return setError(error, tr("%1 is not a valid address.").arg(url.toString(QUrl::RemoveUserInfo)));
    if (url.scheme() != QLatin1String("https"))
        return setError(error, tr("%1 is not an https address; updates are fetched over https only.")
                                   .arg(url.toString(QUrl::RemoveUserInfo)));
    if (!url.userInfo().isEmpty())
        return setError(error, tr("%1 carries a user name or password; the update service needs none.")
                                   .arg(url.toString(QUrl::RemoveUserInfo)));
    return true;
}

}

// Takes one or two digits, then optionally a one-digit second part and a third of one or two: 7,
// 12.3 and 12.3.45 pass, 1.10 does not. The shape is checked before the conversion, and the number
// has to fit 16 bits. number may be null for a check alone.
bool parseVersionText(const QString& text, int* number)
{
    static const QRegularExpression pattern(QStringLiteral("\\A[0-9]{1,2}(\\.[0-9](\\.[0-9]{1,2})?)?\\z"));
    if (!pattern.match(text).hasMatch())
        return false;
    const int n = versionTextToNumber(text);
    if (n > 0xFFFF)
        return false;
    if (number)
        *number = n;
    return true;
}

// The fields are size, address, title and notes, set apart by bars. Five parts ending in New|x|y
// give the title New and the notes x|y, since all from the fourth on are joined again. info is
// written only after the checks have passed.
bool parseDownloadInfo(const QString& text, UpdateDownloadInfo* info, QString* error)
{
    // The notes are the rest: rich text may hold a bar of its own.
    const QStringList parts = text.split(QLatin1Char('|'));
    if (parts.size() < 4)
        return setError(error, tr("The download information has %1 fields instead of 4.").arg(parts.size()));
    UpdateDownloadInfo result;
    // Twelve digits at most keep toLongLong from overflowing; 0 matches too and is turned away by
    // the range check.
    static const QRegularExpression digits(QStringLiteral("\\A[0-9]{1,12}\\z"));
    const QString sizeText = parts.at(0).trimmed();
    if (!digits.match(sizeText).hasMatch())
        return setError(error, tr("The download size \"%1\" is not a number.").arg(sizeText.left(40)));
    result.size = sizeText.toLongLong();
    if (result.size <= 0 || result.size > kMaxSetupSize)
        return setError(error, tr("The download size %1 is outside 1 to %2 bytes.").arg(result.size).arg(kMaxSetupSize));
    result.address = QUrl(parts.at(1).trimmed(), QUrl::StrictMode);
    if (!checkAddress(result.address, error))
        return false;
    result.fileName = result.address.fileName();
    if (!isSafeSetupFileName(result.fileName))
        return setError(error, tr("The download's file name \"%1\" is not allowed (letters, digits, '.', '_' and '-', "
                                  "at most 64).")
                                   .arg(result.fileName.left(80)));
    result.title = parts.at(2).trimmed();
    result.notes = parts.mid(3).join(QLatin1Char('|'));
    if (info)
        *info = result;
    return true;
}

// An empty URL means no usable server, with the reason in error. The setting is https and a host,
// with or without a final slash; path and query are set here.
QUrl updateQueryUrl(const QString& server, const QString& version, QString* error)
{
    if (server.trimmed().isEmpty()) {
        setError(error, tr("Updates are off: no update server is set."));
        return QUrl();
    }
    QUrl url(server.trimmed(), QUrl::StrictMode);
    if (!checkAddress(url, error))
        return QUrl();
    if (!url.path().isEmpty() && url.path() != QLatin1String("/")) {
        setError(error, tr("The update server %1 is a host, with no path.").arg(server));
        return QUrl();
    }
    url.setPath(QStringLiteral("/act/update.aspx"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("pid"), QString::number(productId()));
    query.addQueryItem(QStringLiteral("ver"), version);
    query.addQueryItem(QStringLiteral("os"), QString::number(productOsCode()));
    url.setQuery(query);
    return url;
}

VarnuUpdateManager::VarnuUpdateManager(QObject* parent)
    : QNetworkAccessManager(parent)
    , timeoutSeconds(readServiceSettings().timeoutSeconds)
{
}

VarnuUpdateManager::~VarnuUpdateManager()
{
    // A request cut off by its owner answers nobody.
    if (reply) {
        // abort emits finished at once; still connected, onFinished would run fail on an object
        // being destroyed.
        reply->disconnect(this);
        reply->abort();
    }
    if (targetFile) {
        targetFile->close();
        targetFile->remove();
    }
}

bool VarnuUpdateManager::requestLatestVersion(const QString& url)
{
    return start(Stage::LatestVersion, QUrl(url, QUrl::TolerantMode), kVersionReplyLimit);
}

bool VarnuUpdateManager::requestDownloadInfo(const QString& url)
{
    return start(Stage::DownloadInfo, QUrl(url, QUrl::TolerantMode), kInfoReplyLimit);
}

bool VarnuUpdateManager::requestDownload(const UpdateDownloadInfo& info, const QString& versionText)
{
    if (stage != Stage::None)
        return refuse(tr("This request is already under way."));
    // Checked again: the info may not come from parseDownloadInfo.
    QString why;
    if (!checkAddress(info.address, &why))
        return refuse(why);
    if (!isSafeSetupFileName(info.address.fileName()) || info.size <= 0 || info.size > kMaxSetupSize)
        return refuse(tr("The download information is not valid."));
    if (!isSafeVersionFolder(versionText))
        return refuse(tr("\"%1\" is not a version.").arg(versionText.left(40)));
    // No key, no use: nothing is fetched that could not be checked.
    if (readServiceSettings().publicKey.isEmpty())
        return refuse(tr("No public key for update signatures is set; the update is not downloaded."));

    download = info;
    download.fileName = info.address.fileName();
    setupPath = setupPathFor(versionText, download.fileName);
    const QString folder = QFileInfo(setupPath).absolutePath();
    if (!QDir().mkpath(folder))
        return refuse(tr("The folder %1 cannot be created.").arg(folder));
    QFile::setPermissions(updateFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QStorageInfo storage(folder);
    if (storage.isValid() && storage.bytesAvailable() >= 0 && storage.bytesAvailable() < info.size)
        return refuse(tr("%1 needs %2 bytes; %3 has %4 free.")
                          .arg(download.fileName)
                          .arg(info.size)
                          .arg(folder)
                          .arg(storage.bytesAvailable()));
    // Written under a name of its own, so that a broken or unverified download does not appear at
    // setupPath.
    targetFile = std::make_unique<QFile>(setupPath + QStringLiteral(".part"));
    targetFile->remove();
    if (!targetFile->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const QString message = tr("%1 cannot be created: %2").arg(targetFile->fileName(), targetFile->errorString());
        targetFile.reset();
        return refuse(message);
    }
    // start does not reset this count, and onReadyRead compares it with the announced size.
    bytesReceived = 0;
    return start(Stage::Download, info.address, info.size);
}

// The one place that sends a request. A manager takes a new one only when idle, except for the
// step from Download to Signature, where the stage has not gone back to None in between.
bool VarnuUpdateManager::start(Stage next, const QUrl& url, qint64 limit)
{
    if (stage != Stage::None && !(stage == Stage::Download && next == Stage::Signature))
        return refuse(tr("This request is already under way."));
    QString why;
    if (!checkAddress(url, &why))
        return refuse(why);
    stage = next;
    body.clear();
    bodyLimit = limit;
    abortReason.clear();
    QNetworkRequest request(url);
    // A redirect is not followed, so the address checked above is the one that answers; a 302 ends
    // in replyProblem as a status other than 200.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // In milliseconds: the request is cut off when no data moves for that long, however long the
    // whole download takes.
    request.setTransferTimeout(timeoutSeconds * 1000);
    reply = get(request);
    connect(reply, &QNetworkReply::readyRead, this, &VarnuUpdateManager::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &VarnuUpdateManager::onFinished);
    return true;
}

// Delayed by a turn of the event loop, so the caller has its false, and time to connect, before
// RequestFailed comes. With this as context, the timer does nothing once the manager is gone.
bool VarnuUpdateManager::refuse(const QString& message)
{
    QTimer::singleShot(0, this, [this, message] { fail(message); });
    return false;
}

// abortReason has to be set before abort, which emits finished at once: onFinished then calls in
// here again, leaves at the first test and reports that reason. fail has by then deleted the
// target file, so each abort is followed straight by return.
void VarnuUpdateManager::onReadyRead()
{
    if (!reply || !abortReason.isEmpty())
        return;
    const QByteArray piece = reply->readAll();
    if (piece.isEmpty())
        return;
    if (stage == Stage::Download) {
        // Checked before writing: with 1000 bytes announced and 990 received, a piece of 11 ends
        // the download and none of it reaches the file.
        if (bytesReceived + piece.size() > download.size) {
            abortReason = tr("The server sent more than the announced %1 bytes.").arg(download.size);
            reply->abort();
            return;
        }
        if (targetFile->write(piece) != piece.size()) {
            abortReason = tr("%1 cannot be written: %2").arg(targetFile->fileName(), targetFile->errorString());
            reply->abort();
            return;
        }
        bytesReceived += piece.size();
        emit UpdateProgress(bytesReceived);
        return;
    }
    if (body.size() + piece.size() > bodyLimit) {
        abortReason = tr("The answer is longer than %1 bytes; it is not the update service's.").arg(bodyLimit);
        reply->abort();
        return;
    }
    body += piece;
}

// The order decides the message. An abort by onReadyRead and a timeout both show as
// OperationCanceledError, so abortReason is asked first; the status comes before the general error
// because a 404 sets both and the number says more. Empty means a 200 answer without an error.
QString VarnuUpdateManager::replyProblem() const
{
    if (!abortReason.isEmpty())
        return abortReason;
    const QNetworkReply::NetworkError error = reply->error();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString address = reply->url().toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
    if (error == QNetworkReply::OperationCanceledError)
        return tr("No answer from %1 within %2 seconds.").arg(address).arg(timeoutSeconds);
    if (status != 0 && status != 200) {
        return tr("The update server answered %1 %2 for %3.")
            .arg(status)
            .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(), address);
    }
    if (error != QNetworkReply::NoError)
        return tr("The request to %1 failed: %2").arg(address, reply->errorString());
    if (status != 200)
        return tr("%1 gave no HTTP answer.").arg(address);
    return QString();
}

void VarnuUpdateManager::onFinished()
{
    if (!reply)
        return;
    // The last piece may come with finished alone.
    onReadyRead();
    const QString problem = replyProblem();
    reply->deleteLater();
    if (!problem.isEmpty()) {
        fail(problem);
        return;
    }
    switch (stage) {
    case Stage::LatestVersion:
        finishLatestVersion();
        break;
    case Stage::DownloadInfo:
        finishDownloadInfo();
        break;
    case Stage::Download:
        finishDownload();
        break;
    case Stage::Signature:
        finishSignature();
        break;
    case Stage::None:
        break;
    }
}

void VarnuUpdateManager::finishLatestVersion()
{
    const QString text = QString::fromUtf8(body).trimmed();
    if (!parseVersionText(text, nullptr)) {
        fail(tr("The update server's answer \"%1\" is not a version.").arg(text.left(40)));
        return;
    }
    emit LatestVersion(text);
    done();
}

void VarnuUpdateManager::finishDownloadInfo()
{
    const QString text = QString::fromUtf8(body);
    QString why;
    if (!parseDownloadInfo(text, nullptr, &why)) {
        fail(why);
        return;
    }
    emit DownloadInfo(text);
    done();
}

void VarnuUpdateManager::finishDownload()
{
    if (bytesReceived != download.size) {
        fail(tr("The download ended after %1 of %2 bytes.").arg(bytesReceived).arg(download.size));
        return;
    }
    // Data still in the buffer would be missing when the check opens the file by its name; flush
    // also brings a full disk to light.
    if (!targetFile->flush()) {
        fail(tr("%1 cannot be written: %2").arg(targetFile->fileName(), targetFile->errorString()));
        return;
    }
    targetFile->close();
    QUrl signature = download.address;
    // The suffix goes on the path, before any query: setup.exe?x=1 becomes setup.exe.sig?x=1.
    signature.setPath(signature.path() + QStringLiteral(".sig"));
    start(Stage::Signature, signature, kSignatureSize);
}

void VarnuUpdateManager::finishSignature()
{
    QString why;
    const QString part = targetFile->fileName();
    if (!verifyFileSignature(part, body, readServiceSettings().publicKey, &why)) {
        fail(tr("The download %1 is refused: %2").arg(download.fileName, why));
        return;
    }
    // Older files go only after the new download has verified, and they have to go, since
    // QFile::rename does not overwrite. The signature is written before the rename, so a setup
    // program that gets its final name here has its signature beside it.
    QFile::remove(setupPath);
    QFile::remove(signaturePathFor(setupPath));
    QFile signatureFile(signaturePathFor(setupPath));
    if (!signatureFile.open(QIODevice::WriteOnly) || signatureFile.write(body) != body.size()
        || !signatureFile.flush()) {
        fail(tr("%1 cannot be written: %2").arg(signatureFile.fileName(), signatureFile.errorString()));
        return;
    }
    signatureFile.close();
    if (!QFile::rename(part, setupPath)) {
        fail(tr("%1 cannot be renamed to %2.").arg(part, setupPath));
        return;
    }
    targetFile.reset();
    QFile::setPermissions(setupPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    emit UpdateDownloaded(setupPath);
    done();
}

void VarnuUpdateManager::fail(const QString& message)
{
    if (targetFile) {
        targetFile->close();
        targetFile->remove();
        targetFile.reset();
    }
    emit RequestFailed(message);
    done();
}

// Deletion waits for the event loop, as callers up the stack still use the object.
void VarnuUpdateManager::done()
{
    stage = Stage::None;
    deleteLater();
}

void VarnuUpdateManager::GotLatestVersion(const QString& ver)
{
    if (!callback)
        return;
    const int n = versionTextToNumber(ver);
    // Taken out before it is called, so that a further answer finds no callback. The handler is
    // told whether the version is newer, and its number.
    const LatestVersionCallback handler = std::move(callback);
    callback = nullptr;
    handler(n > currentVersion, n);
}

// False without a request when no usable server is set. Otherwise the manager has no parent and
// deletes itself; the callback comes only with a valid version, as nothing here listens to
// RequestFailed.
bool checkLatestVersion(LatestVersionCallback callback)
{
    const ServiceSettings service = readServiceSettings();
    QString why;
    const QUrl url = updateQueryUrl(service.server, QString::number(productVersion()), &why);
    if (url.isEmpty())
        return false;
    auto* manager = new VarnuUpdateManager(nullptr);
    manager->setCurrentVersion(productVersion());
    manager->setCallback(std::move(callback));
    QObject::connect(manager, &VarnuUpdateManager::LatestVersion, manager, &VarnuUpdateManager::GotLatestVersion);
    return manager->requestLatestVersion(url.toString());
}

}
