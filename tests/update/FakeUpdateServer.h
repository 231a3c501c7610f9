#pragma once

// A local https server on 127.0.0.1 for the update tests: each path answers
// with a scripted status and body, sent in pieces with pauses, cut short or
// never finished. Its certificate, and the Ed25519 key the downloads are
// signed with, are made by openssl in a temporary folder.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>

struct FakeAnswer {
    int status = 200;
    // Sent one after the other with pauseMs between them.
    QList<QByteArray> pieces;
    int pauseMs = 0;
    // Content-Length to announce; -1 announces the pieces' true length.
    qint64 announcedLength = -1;
    // Send the header and nothing more, and keep the connection open.
    bool stall = false;
};

class FakeUpdateServer : public QTcpServer {
    Q_OBJECT
public:
    // Makes the certificate and trusts it for this process.
    FakeUpdateServer();
    bool ready() const { return m_ready; }
    QString problem() const { return m_problem; }

    QString origin() const;
    void answer(const QString& path, const FakeAnswer& answer) { m_answers.insert(path, answer); }
    void answerText(const QString& path, const QByteArray& body, int status = 200);
    // Paths asked for, in order, with their queries.
    QStringList requests() const { return m_requests; }

    // The test key: its public half as the settings take it, and a signature
    // of data made by openssl pkeyutl.
    QString publicKey() const { return m_publicKey; }
    QByteArray sign(const QByteArray& data);
    // Another key's public half, for signatures that must not verify.
    QString otherPublicKey();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    bool run(const QStringList& arguments, QByteArray* output = nullptr);
    QString makePublicKey(const QString& keyFile);

    QTemporaryDir m_dir;
    QSslCertificate m_certificate;
    QSslKey m_key;
    QHash<QString, FakeAnswer> m_answers;
    QStringList m_requests;
    QString m_publicKey;
    QString m_problem;
    bool m_ready = false;
};
