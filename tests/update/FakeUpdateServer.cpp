/*
 * Answers https requests from a table of scripted replies, with keys and signatures made by the
 * openssl command line. The constructor makes the files, registers the certificate and starts
 * listening; a step that fails leaves its text in m_problem and m_ready false. Each connection
 * then runs on the event loop of the thread that owns the server: the request head is collected,
 * its path is looked up in m_answers, and timers send the pieces. A test therefore sets its answer
 * before the request and keeps the event loop turning while it waits.
 */
#include "FakeUpdateServer.h"

#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

FakeUpdateServer::FakeUpdateServer()
{
    if (!QSslSocket::supportsSsl()) {
        m_problem = QStringLiteral("Qt has no TLS support here");
        return;
    }
    const QString cert = m_dir.filePath(QStringLiteral("cert.pem"));
    const QString certKey = m_dir.filePath(QStringLiteral("cert-key.pem"));
    const QString signKey = m_dir.filePath(QStringLiteral("sign-key.pem"));
    // The client connects to an IP address, so the certificate has to name it as an IP in
    // subjectAltName. -nodes leaves the key without a passphrase, so it can be loaded below. If
    // the first command fails the second is not started, and run() has already stored the reason.
    if (!run({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
              QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
              QStringLiteral("-keyout"), certKey, QStringLiteral("-out"), cert, QStringLiteral("-days"),
              QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
              QStringLiteral("subjectAltName=IP:127.0.0.1")})
        || !run({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("ed25519"),
                 QStringLiteral("-out"), signKey}))
        return;
    m_publicKey = makePublicKey(signKey);
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(cert);
    QFile keyFile(certKey);
    if (certificates.isEmpty() || m_publicKey.isEmpty() || !keyFile.open(QIODevice::ReadOnly)) {
        m_problem = QStringLiteral("openssl made no usable certificate or key");
        return;
    }
    m_certificate = certificates.first();
    m_key = QSslKey(keyFile.readAll(), QSsl::Ec);
    // The certificate is self-signed, so a client's handshake would fail without this. The default
    // configuration is process-wide and is taken up by connections configured after this point.
    QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
    trusted.addCaCertificate(m_certificate);
    QSslConfiguration::setDefaultConfiguration(trusted);
    // Port 0 lets the system pick a free port; origin() reports the one chosen.
    m_ready = listen(QHostAddress::LocalHost, 0);
    if (!m_ready)
        m_problem = errorString();
}

bool FakeUpdateServer::run(const QStringList& arguments, QByteArray* output)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), arguments);
    // waitForFinished() also returns false when openssl cannot be started. The exit code means
    // something only after a normal exit, so it is tested last.
    if (!openssl.waitForFinished(20000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        m_problem = QStringLiteral("openssl %1 failed: %2")
                        .arg(arguments.first(), QString::fromLocal8Bit(openssl.readAllStandardError()));
        return false;
    }
    if (output)
        *output = openssl.readAllStandardOutput();
    return true;
}

QString FakeUpdateServer::makePublicKey(const QString& keyFile)
{
    QByteArray der;
    if (!run({QStringLiteral("pkey"), QStringLiteral("-in"), keyFile, QStringLiteral("-pubout"),
              QStringLiteral("-outform"), QStringLiteral("DER")},
             &der))
        return QString();
    // For Ed25519 the DER form is 44 bytes, a 12-byte prefix and the 32-byte key, which gives 60
    // base64 characters.
    return QString::fromLatin1(der.toBase64());
}

QString FakeUpdateServer::otherPublicKey()
{
    const QString other = m_dir.filePath(QStringLiteral("other-key.pem"));
    if (!run({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("ed25519"),
              QStringLiteral("-out"), other}))
        return QString();
    return makePublicKey(other);
}

// Passes the data through files with fixed names, which the next call overwrites. An empty result
// means that a step failed.
QByteArray FakeUpdateServer::sign(const QByteArray& data)
{
    const QString in = m_dir.filePath(QStringLiteral("to-sign"));
    const QString out = m_dir.filePath(QStringLiteral("signature"));
    QFile file(in);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        return QByteArray();
    // Closing flushes the buffered bytes; openssl would otherwise sign a shorter message.
    file.close();
    // Ed25519 signs the message itself and not a digest, hence -rawin.
    if (!run({QStringLiteral("pkeyutl"), QStringLiteral("-sign"), QStringLiteral("-rawin"), QStringLiteral("-inkey"),
              m_dir.filePath(QStringLiteral("sign-key.pem")), QStringLiteral("-in"), in, QStringLiteral("-out"), out}))
        return QByteArray();
    QFile signature(out);
    return signature.open(QIODevice::ReadOnly) ? signature.readAll() : QByteArray();
}

QString FakeUpdateServer::origin() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(serverPort());
}

void FakeUpdateServer::answerText(const QString& path, const QByteArray& body, int status)
{
    FakeAnswer a;
    a.status = status;
    a.pieces = {body};
    answer(path, a);
}

void FakeUpdateServer::incomingConnection(qintptr descriptor)
{
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(m_certificate);
    socket->setPrivateKey(m_key);
    // On the heap because the handlers outlive this function, and a request head may arrive over
    // several readyRead signals.
    auto* request = new QByteArray;
    connect(socket, &QSslSocket::disconnected, socket, [socket, request] {
        delete request;
        socket->deleteLater();
    });
    connect(socket, &QSslSocket::readyRead, socket, [this, socket, request] {
        request->append(socket->readAll());
        if (!request->contains("\r\n\r\n"))
            return;
        // "GET /a?b=1 HTTP/1.1" splits into three parts, and the middle one is the target.
        const QList<QByteArray> line = request->left(request->indexOf("\r\n")).split(' ');
        request->clear();
        const QString target = line.size() > 1 ? QString::fromLatin1(line.at(1)) : QString();
        m_requests << target;
        // The query is dropped for the lookup but stays in m_requests. A path without an answer
        // gets a 404.
        const FakeAnswer a = m_answers.value(QUrl(target).path(), FakeAnswer{404, {"not here"}, 0, -1, false});
        QByteArray whole;
        for (const QByteArray& piece : a.pieces)
            whole += piece;
        // An announced length above the true one makes the client see a body cut short, such as 4
        // bytes of 40.
        const qint64 length = a.announcedLength >= 0 ? a.announcedLength : whole.size();
        QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + (a.status == 200 ? " OK" : " Not Found")
                          + "\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                          + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
        socket->write(head);
        socket->flush();
        if (a.stall)
            return;
        QPointer<QSslSocket> guarded(socket);
        int delay = 0;
        for (int i = 0; i < a.pieces.size(); ++i) {
            const QByteArray piece = a.pieces.at(i);
            const bool last = i + 1 == a.pieces.size();
            // The socket as context drops the timer once the socket is destroyed.
            QTimer::singleShot(delay, socket, [guarded, piece, last] {
                if (!guarded)
                    return;
                guarded->write(piece);
                guarded->flush();
                if (last)
                    guarded->disconnectFromHost();
            });
            // Delays add up: three pieces with a pause of 150 are sent at 0, 150 and 300 ms.
            delay += a.pauseMs;
        }
        // Without pieces no timer would close the connection.
        if (a.pieces.isEmpty())
            socket->disconnectFromHost();
    });
    // The handshake presents the certificate and key, so both must be set by now.
    socket->startServerEncryption();
}
