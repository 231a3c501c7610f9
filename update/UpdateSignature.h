#pragma once

// Downloaded setup programs are used only with a detached Ed25519 signature
// that verifies against the public key of the update settings.

#include <QByteArray>
#include <QString>

namespace Update {

constexpr int kSignatureSize = 64;

// key: base64 of the 32 raw bytes or of the DER public key. True when the
// signature verifies; otherwise false with the reason in error.
bool verifySignature(const QByteArray& data, const QByteArray& signature, const QString& key, QString* error);
// The file is mapped, not read into memory.
bool verifyFileSignature(const QString& path, const QByteArray& signature, const QString& key, QString* error);

}
