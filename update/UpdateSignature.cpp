/*
 * Checks a detached Ed25519 signature over bytes in memory or over a file, against a public key
 * given as base64 text. Both entry points end in verifyBytes, which decodes the key anew at each
 * call, so no state is kept between calls. A failure returns false and puts a reason into error,
 * which may be null.
 */
#include "UpdateSignature.h"

#include "Kernel/KernelPlatform.h"

#include <QCoreApplication>
#include <QFile>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace Update {

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

QString tr(const char* text)
{
    return QCoreApplication::translate("UpdateSignature", text);
}

// The decoded length picks the form: 32 bytes are the raw key, any other length is read as a DER
// public key. Null when that gives no Ed25519 key.
Pkey publicKeyFrom(const QString& text)
{
    const QByteArray bytes = QByteArray::fromBase64(text.toLatin1());
    if (bytes.size() == 32) {
        return Pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                reinterpret_cast<const unsigned char*>(bytes.constData()), 32));
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    Pkey key(d2i_PUBKEY(nullptr, &p, bytes.size()));
    // DER names its own algorithm, so an RSA or other key can parse here and must be turned away.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        return Pkey();
    return key;
}

bool verifyBytes(const unsigned char* data, size_t size, const QByteArray& signature, const QString& keyText,
                 QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (keyText.isEmpty())
        return fail(tr("No public key for update signatures is set; downloads cannot be checked."));
    const Pkey key = publicKeyFrom(keyText);
    if (!key)
        return fail(tr("The public key for update signatures is not an Ed25519 key."));
    if (signature.size() != kSignatureSize)
        return fail(tr("The signature is %1 bytes long; an Ed25519 signature has %2.")
                        .arg(signature.size())
                        .arg(kSignatureSize));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // The digest stays null because Ed25519 hashes the message itself; OpenSSL then takes the
    // message only in one piece, which is why callers pass all the data at once.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return fail(tr("The signature check could not be set up."));
    static const unsigned char empty = 0;
    const int result = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                                        kSignatureSize, size ? data : &empty, size);
    // Errors can come back as negative values, so only 1 counts as a match.
    if (result != 1)
        return fail(tr("The signature does not match the file."));
    return true;
}

}

bool verifySignature(const QByteArray& data, const QByteArray& signature, const QString& key, QString* error)
{
    return verifyBytes(reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()), signature, key,
                       error);
}

bool verifyFileSignature(const QString& path, const QByteArray& signature, const QString& key, QString* error)
{
    QString what;
    if (!Platform::IsPlainFile(path, &what)) {
        if (error)
            *error = tr("%1 cannot be read: %2").arg(path, what);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = tr("%1 cannot be read: %2").arg(path, file.errorString());
        return false;
    }
    const qint64 size = file.size();
    // Nothing can be mapped at size 0; an empty file is still checked, as an empty message.
    if (size == 0)
        return verifyBytes(nullptr, 0, signature, key, error);
    uchar* mapped = file.map(0, size);
    if (!mapped) {
        if (error)
            *error = tr("%1 cannot be read: %2").arg(path, file.errorString());
        return false;
    }
    const bool ok = verifyBytes(mapped, size_t(size), signature, key, error);
    // The mapping has to last until verifyBytes returns, which reads it in place.
    file.unmap(mapped);
    return ok;
}

}
