/*
 * Makes, checks and stores this computer's TLS identity with OpenSSL: a P-256 key and a
 * self-signed certificate kept as PEM text. makeMaterial builds a new pair, checkMaterial accepts
 * a stored pair only when the key belongs to the certificate, and both give the texts together
 * with the certificate's SHA-256 fingerprint. loadOrCreate reads the two files from the folder and
 * falls back to a new pair written with mode 0600. createEphemeral makes a pair and writes
 * nothing.
 */
#include "platform/peer/PeerIdentity.h"

#include "platform/files/FileWriter.h"
#include "platform/log/Say.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace vv::peer {
namespace {

// Both names are joined to the folder by loadOrCreate.
const char *kKeyFile = "peer.key";
const char *kCertFile = "peer.crt";

// One deleter overloaded per OpenSSL type, so each Owned<T> frees its object with the matching
// free function on every early return.
struct Freer {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
    void operator()(X509 *p) const { X509_free(p); }
    void operator()(BIO *p) const { BIO_free(p); }
};
template <class T> using Owned = std::unique_ptr<T, Freer>;

// The memory BIO's data is not null-terminated, so the length it reports bounds the copy; a BIO
// with nothing written gives an empty string.
std::string bioText(BIO *bio) {
    char *data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    return n > 0 ? std::string(data, static_cast<size_t>(n)) : std::string();
}

// Key and certificate in PEM form, or nothing.
struct Material {
    std::string certPem, keyPem;
    QString fingerprint;
};

// Gives nothing if making the key, setting the public key, signing or writing PEM fails.
std::optional<Material> makeMaterial() {
    Owned<EVP_PKEY> key(EVP_EC_gen("P-256"));
    Owned<X509> cert(X509_new());
    if (!key || !cert)
        return std::nullopt;
    // The version field counts from zero, so 2 makes an X.509 v3 certificate.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7f; // a positive serial number
    // BN_bin2bn reads the bytes big-endian; the certificate keeps its own copy of the serial, so
    // the BIGNUM is freed right after.
    BIGNUM *bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Validity begins a day in the past, so a peer whose clock is up to a day behind still sees it
    // as valid, and it ends 20 × 365 days from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 20L * 365 * 24 * 3600);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>("Velto Vavoziri peer"), -1,
                               -1, 0);
    // Issuer and subject are the same name, and the certificate is signed with its own key below:
    // self-signed.
    X509_set_issuer_name(cert.get(), name);
    if (X509_set_pubkey(cert.get(), key.get()) != 1 ||
        X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
        return std::nullopt;
    // The key's PEM is written without a cipher or passphrase, which is why the files get mode
    // 0600.
    Owned<BIO> certBio(BIO_new(BIO_s_mem())), keyBio(BIO_new(BIO_s_mem()));
    if (PEM_write_bio_X509(certBio.get(), cert.get()) != 1 ||
        PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) !=
            1)
        return std::nullopt;
    return Material{bioText(certBio.get()), bioText(keyBio.get()),
                    PeerIdentity::fingerprintOf(cert.get())};
}

// Checks that the PEM texts hold a certificate and the private key that belongs to it.
std::optional<Material> checkMaterial(const std::string &certPem, const std::string &keyPem) {
    // Empty text, which readSmallFile gives for a missing or oversized file, yields no certificate
    // and so nothing.
    Owned<BIO> certBio(BIO_new_mem_buf(certPem.data(), static_cast<int>(certPem.size())));
    Owned<BIO> keyBio(BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size())));
    Owned<X509> cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
    Owned<EVP_PKEY> key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    // Refuses a certificate and key that parse but come from different pairs.
    if (!cert || !key || X509_check_private_key(cert.get(), key.get()) != 1)
        return std::nullopt;
    // The texts are kept as read rather than re-encoded.
    return Material{certPem, keyPem, PeerIdentity::fingerprintOf(cert.get())};
}

// Key and certificate as a pair, private to the user whatever they were before: devices know this
// computer by the certificate, so a key without its certificate would lock them out.
bool writeIdentity(const QString &keyPath, const std::string &keyPem, const QString &certPath,
                   const std::string &certPem, QString *error) {
    files::WriteOptions options;
    options.mode = 0600;
    options.forceMode = true;
    // Both files go to a single writeFiles call, with the same options.
    const files::PendingFile pair[] = {{keyPath, QByteArrayView(keyPem), options},
                                       {certPath, QByteArrayView(certPem), options}};
    return files::writeFiles(pair, error);
}

// Gives empty text when the file cannot be opened or is larger than 64 KiB; checkMaterial then
// refuses it.
std::string readSmallFile(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > 64 * 1024)
        return {};
    return f.readAll().toStdString();
}

} // namespace

// i2d_X509 allocates the DER buffer when *der is null, so it is released with OPENSSL_free. The
// 32-byte SHA-256 digest becomes 64 lowercase hex characters.
QString PeerIdentity::fingerprintOf(X509 *cert) {
    unsigned char *der = nullptr;
    int size = i2d_X509(cert, &der);
    if (size <= 0)
        return {};
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    bool ok = EVP_Digest(der, static_cast<size_t>(size), md, &n, EVP_sha256(), nullptr) == 1;
    OPENSSL_free(der);
    if (!ok)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(md), int(n)).toHex());
}

std::shared_ptr<const PeerIdentity> PeerIdentity::createEphemeral(QString *error) {
    auto m = makeMaterial();
    if (!m) {
        if (error)
            *error = QStringLiteral("the peer key could not be made");
        return nullptr;
    }
    return std::shared_ptr<const PeerIdentity>(
        new PeerIdentity(std::move(m->certPem), std::move(m->keyPem), m->fingerprint));
}

std::shared_ptr<const PeerIdentity> PeerIdentity::loadOrCreate(const QString &folder,
                                                               QString *error) {
    QDir dir(folder);
    QString keyPath = dir.filePath(QString::fromLatin1(kKeyFile));
    QString certPath = dir.filePath(QString::fromLatin1(kCertFile));
    // One file alone also counts as present: its check then fails and a new pair replaces both.
    bool present = QFile::exists(keyPath) || QFile::exists(certPath);
    if (present) {
        if (auto m = checkMaterial(readSmallFile(certPath), readSmallFile(keyPath)))
            return std::shared_ptr<const PeerIdentity>(
                new PeerIdentity(std::move(m->certPem), std::move(m->keyPem), m->fingerprint));
        say("The peer identity in " + folder.toStdString() +
            " is unusable; a new one is made (devices must accept this computer again)");
    }
    // Reached when neither file exists or the stored pair was unusable.
    auto m = makeMaterial();
    QString why;
    if (!m) {
        why = QStringLiteral("the peer key could not be made");
    } else if (!QDir().mkpath(folder)) {
        why = QStringLiteral("the folder could not be made: ") + folder;
    } else if (!writeIdentity(keyPath, m->keyPem, certPath, m->certPem, &why)) {
        why = QStringLiteral("the peer identity could not be written: ") + why;
    } else {
        // An identity is returned only after both files were written.
        return std::shared_ptr<const PeerIdentity>(
            new PeerIdentity(std::move(m->certPem), std::move(m->keyPem), m->fingerprint));
    }
    if (error)
        *error = why;
    return nullptr;
}

} // namespace vv::peer
