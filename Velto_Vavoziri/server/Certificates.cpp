/*
 * Makes and stores the TLS material of the local file server with OpenSSL. An authority pair is
 * taken from the settings or the TLS folder, or generated there on first use, and then signs a
 * fresh RSA server key and certificate for the server's address. makeLocalCertificate builds the
 * two PEM blocks in memory, and createLocalCertificate writes them as a pair under materialMutex;
 * readServerMaterial takes the same lock, so a reader never sees a key from one renewal with a
 * certificate from another. OpenSSL objects live in Owned pointers released by Freer. Building
 * steps throw runtime_error carrying the queued OpenSSL reason, which makeLocalCertificate and
 * makeAuthority catch and turn into a printed line or an error text. CertificateRenewals counts
 * the renewals in flight through shared tokens, so a starting server can wait for them to finish.
 */
#include "server/Certificates.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/files/FileWriter.h"
#include "platform/log/Say.h"
#include "platform/paths/Paths.h"
#include "platform/settings/Settings.h"
#include "server/InterfaceAddresses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace vv {
namespace {

constexpr long kServerValiditySeconds = 2592000;              // 30 days
constexpr long kAuthorityValiditySeconds = 10L * 365 * 86400; // 10 years
// RSA modulus size in bits, used for both the authority key and every server key.
constexpr int kKeyBits = 2048;

// Renewals and the server's reading of the pair take this lock, so the two files always match
// when read.
std::mutex &materialMutex() {
    // A function-local static is built on first use, and C++ makes that first construction
    // thread-safe, so renewals on pool threads and the server's reader share one mutex without any
    // setup order.
    static std::mutex m;
    return m;
}

// One deleter type with an overload per OpenSSL type, so Owned<T> picks the matching free function
// from the pointer type; an Owned of a type without an overload does not compile.
struct Freer {
    void operator()(X509 *p) const { X509_free(p); }
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
    void operator()(BIO *p) const { BIO_free(p); }
    void operator()(X509_EXTENSION *p) const { X509_EXTENSION_free(p); }
    void operator()(GENERAL_NAMES *p) const { GENERAL_NAMES_free(p); }
    void operator()(ASN1_OCTET_STRING *p) const { ASN1_OCTET_STRING_free(p); }
    void operator()(BIGNUM *p) const { BN_free(p); }
};
template <class T> using Owned = std::unique_ptr<T, Freer>;

// Takes only the earliest queued OpenSSL error, then clears the whole queue so a later failure
// never reports a stale reason; with nothing queued only `what` comes back, for example "serial
// number".
std::string openSslError(const std::string &what) {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (!code)
        return what;
    char buf[256];
    // ERR_error_string_n truncates to the buffer and always terminates it, so a long reason is cut
    // at 255 characters rather than overflowing.
    ERR_error_string_n(code, buf, sizeof buf);
    return what + ": " + buf;
}

[[noreturn]] void fail(const std::string &what) {
    throw std::runtime_error(openSslError(what));
}

// The path comes back in the local 8-bit file name encoding, which readWhole decodes again and the
// error texts of readServerMaterial print as they are.
std::string fileName(const QString &folder, const char *name) {
    return QFile::encodeName(QDir(folder).filePath(QString::fromLatin1(name))).toStdString();
}

// False only when the file cannot be opened; an empty file gives true and an empty string.
bool readWhole(const std::string &path, std::string &out) {
    QFile file(QFile::decodeName(path.c_str()));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    out = file.readAll().toStdString();
    return true;
}

// Keys are private whatever the file was before; certificates are for anyone to read.
files::PendingFile material(const QString &folder, const char *name, const std::string &bytes,
                            mode_t mode) {
    files::WriteOptions options;
    options.mode = mode;
    options.forceMode = true;
    return {QDir(folder).filePath(QString::fromLatin1(name)), QByteArrayView(bytes), options};
}

// Key material that is in place but whose folder did not sync is in use all the same: it is
// printed, not treated as missing.
void sayIfNotConfirmed(files::WriteOutcome outcome, const QString &reason) {
    if (outcome == files::WriteOutcome::notConfirmed)
        say(QString::fromLatin1(files::notConfirmedText) + QStringLiteral(": ") + reason);
}

// The PEM text a memory BIO holds, without the line breaks at its end; the BIO's copy is wiped,
// since it may hold a private key.
std::string pemText(BIO *bio) {
    // BIO_get_mem_data hands out a pointer into the BIO's own buffer and its length, so the copy
    // must be taken before the cleanse and before the BIO is freed.
    char *data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string text(data, size_t(n));
    // Only the BIO's buffer is wiped; callers holding a key wipe the returned string themselves,
    // as makeAuthority and createLocalCertificate do after writing.
    OPENSSL_cleanse(data, size_t(n));
    // For example "...-----END CERTIFICATE-----\n" comes back ending in the dashes; only trailing
    // line breaks go, not inner ones.
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

std::string pemOf(X509 *cert) {
    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1)
        fail("certificate PEM export failed");
    return pemText(bio.get());
}

// The null cipher and null password arguments write the key unencrypted, so the files' mode 0600
// is what keeps it private.
std::string pemOfRsaKey(EVP_PKEY *key) {
    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    // The traditional form of an RSA key is PKCS #1 ("BEGIN RSA PRIVATE KEY").
    if (!bio || PEM_write_bio_PrivateKey_traditional(bio.get(), key, nullptr, nullptr, 0, nullptr,
                                                     nullptr) != 1)
        fail("key PEM export failed");
    return pemText(bio.get());
}

// DER is tried first because veltoCA.der is written that way; PEM is the fallback, so a
// certificate named in the settings may be in either form.
Owned<X509> parseCertificate(const std::string &bytes) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes.data());
    Owned<X509> cert(d2i_X509(nullptr, &p, long(bytes.size())));
    if (cert)
        return cert;
    // Drops the DER parser's error so that a PEM failure reports its own reason rather than the
    // DER one.
    ERR_clear_error();
    Owned<BIO> bio(BIO_new_mem_buf(bytes.data(), int(bytes.size())));
    cert.reset(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert)
        fail("the authority certificate does not parse");
    return cert;
}

// Only PEM is accepted here, unlike the certificate; with no password callback given, an encrypted
// key file is not expected.
Owned<EVP_PKEY> parsePrivateKey(const std::string &pem) {
    Owned<BIO> bio(BIO_new_mem_buf(pem.data(), int(pem.size())));
    Owned<EVP_PKEY> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key)
        fail("the authority key does not parse");
    return key;
}

// A positive serial number of at most `octets` octets from random bytes.
void setRandomSerial(X509 *cert, size_t octets) {
    std::string bytes = Certificates::randomBytes(octets);
    // Clearing the top bit keeps the number positive. A first byte of 0x80 becomes 0x00 and then
    // 0x01, so the serial is never zero and keeps its full length.
    bytes[0] = char(uint8_t(bytes[0]) & 0x7f); // a DER integer of 20 octets needs no sign byte
    if (bytes[0] == 0)
        bytes[0] = 0x01;
    Owned<BIGNUM> bn(BN_bin2bn(reinterpret_cast<const unsigned char *>(bytes.data()),
                               int(bytes.size()), nullptr));
    // BN_to_ASN1_INTEGER writes straight into the certificate's own serial number field, so
    // nothing has to be set afterwards.
    if (!bn || !BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert)))
        fail("serial number");
}

// The value is read as in an OpenSSL configuration file, and ctx supplies the issuer and subject
// that "hash" and "keyid,issuer" need. The Owned holder frees the made extension whether or not it
// was added.
void addExtension(X509 *cert, X509V3_CTX *ctx, int nid, const char *value) {
    Owned<X509_EXTENSION> ext(X509V3_EXT_conf_nid(nullptr, ctx, nid, value));
    if (!ext || X509_add_ext(cert, ext.get(), -1) != 1)
        fail(std::string("extension ") + OBJ_nid2sn(nid));
}

// One dNSName with the address text (empty when there is no address, as peers expect), and an
// iPAddress entry, which is where clients match an address literal.
void addSubjectAltName(X509 *cert, const std::string &address) {
    // Until set0 hands `text` to `dns` and the push hands `dns` to the stack, both are freed by
    // hand on failure; after that, `names` owns them and frees them with the stack.
    Owned<GENERAL_NAMES> names(sk_GENERAL_NAME_new_null());
    GENERAL_NAME *dns = GENERAL_NAME_new();
    ASN1_IA5STRING *text = ASN1_IA5STRING_new();
    if (!dns || !text || !ASN1_STRING_set(text, address.data(), int(address.size()))) {
        GENERAL_NAME_free(dns);
        ASN1_IA5STRING_free(text);
        fail("subject alternative name");
    }
    GENERAL_NAME_set0_value(dns, GEN_DNS, text);
    sk_GENERAL_NAME_push(names.get(), dns);
    if (!address.empty()) {
        // a2i_IPADDRESS gives null for text that is not an IPv4 or IPv6 literal, such as a host
        // name; then only the dNSName entry is kept.
        ASN1_OCTET_STRING *ip = a2i_IPADDRESS(address.c_str());
        if (ip) {
            GENERAL_NAME *entry = GENERAL_NAME_new();
            GENERAL_NAME_set0_value(entry, GEN_IPADD, ip);
            sk_GENERAL_NAME_push(names.get(), entry);
        }
        // Clears the parse error of a non-literal address so that a later fail() does not report
        // it as its reason.
        ERR_clear_error();
    }
    // The stack is encoded into the certificate here, so `names` is still owned and freed by this
    // function.
    if (X509_add1_ext_i2d(cert, NID_subject_alt_name, names.get(), 0, X509V3_ADD_DEFAULT) != 1)
        fail("subject alternative name");
}

// X509_NAME_oneline with a null buffer allocates the slash-separated text, which is freed with
// OPENSSL_free after copying; a null result gives an empty string.
std::string describeName(X509_NAME *name) {
    char *text = X509_NAME_oneline(name, nullptr, 0);
    std::string out = text ? text : "";
    OPENSSL_free(text);
    return out;
}

// Upper-case hex octets joined by colons, for example the octets 0x0A 0xFF give "0A:FF"; an empty
// string gives "".
std::string hexOf(const ASN1_OCTET_STRING *s) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < ASN1_STRING_length(s); ++i) {
        unsigned char b = ASN1_STRING_get0_data(s)[i];
        if (i)
            out += ':';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

struct Authority {
    Owned<X509> certificate;
    std::string keyPem;
};

// This installation's own authority, made the first time it is needed.
bool makeAuthority(const QString &folder, std::string &error, files::FileSystem &fs) {
    try {
        Owned<EVP_PKEY> key(EVP_RSA_gen(kKeyBits));
        if (!key)
            fail("authority key generation failed");
        Owned<X509> cert(X509_new());
        // Version value 2 is X.509 v3, the version that carries the extensions added below.
        X509_set_version(cert.get(), 2);
        setRandomSerial(cert.get(), 16);
        auto name = Certificates::distinguishedName("Velto");
        X509_set_subject_name(cert.get(), name.get());
        // Issuer and subject are the same name, making the certificate self-signed.
        X509_set_issuer_name(cert.get(), name.get());
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), kAuthorityValiditySeconds);
        X509_set_pubkey(cert.get(), key.get());
        X509V3_CTX ctx;
        // The certificate is both issuer and subject in the context, so the "hash" subject key
        // identifier is taken from its own public key.
        X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
        addExtension(cert.get(), &ctx, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(cert.get(), &ctx, NID_subject_key_identifier, "hash");
        // Signing comes after every field and extension, since the signature covers them and any
        // later change would invalidate it.
        if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
            fail("authority signing failed");
        unsigned char *der = nullptr;
        // With a null output pointer, i2d_X509 allocates the DER buffer, which is copied and then
        // released with OPENSSL_free.
        int n = i2d_X509(cert.get(), &der);
        if (n <= 0)
            fail("authority DER export failed");
        std::string derBytes(reinterpret_cast<char *>(der), size_t(n));
        OPENSSL_free(der);
        std::string keyPem = pemOfRsaKey(key.get());
        // Key and certificate as a pair: either is useless without the other.
        const files::PendingFile pair[] = {material(folder, "veltoCA.key", keyPem, 0600),
                                           material(folder, "veltoCA.der", derBytes, 0644)};
        QString why;
        const files::WriteOutcome written = files::writeFilesTogether(pair, &why, nullptr, fs);
        // The key text is wiped whatever the write outcome, including on failure.
        OPENSSL_cleanse(keyPem.data(), keyPem.size());
        if (written == files::WriteOutcome::failed) {
            error = why.toStdString();
            return false;
        }
        say("made a new certificate authority for this installation");
        sayIfNotConfirmed(written, why);
        return true;
    } catch (const std::exception &e) {
        error = e.what();
        return false;
    }
}

// Loads the authority from the settings, else from the TLS folder (making it when missing).
// Prints a "loaded" line for each file it read, so a user who installs the authority on a device
// can see which pair the server signs with; returns false (after printing the reason) when it
// cannot.
bool loadAuthority(const QString &folder, std::string &certBytes, std::string &keyPem,
                   files::FileSystem &fs) {
    QString certPath = settings::stringValue(settings::tlsAuthorityCertificate);
    QString keyPath = settings::stringValue(settings::tlsAuthorityKey);
    // Both settings or neither: a certificate path with an empty key path is refused outright and
    // does not fall back to the folder's pair.
    if (certPath.isEmpty() != keyPath.isEmpty()) {
        say("the certificate authority settings need both a certificate and a key");
        return false;
    }
    if (certPath.isEmpty()) {
        certPath = QDir(folder).filePath(QStringLiteral("veltoCA.der"));
        keyPath = QDir(folder).filePath(QStringLiteral("veltoCA.key"));
        // The authority is made when either file is missing, so a lone key or a lone certificate
        // is replaced by a new pair; when both exist they are read as they are.
        if (!QFileInfo::exists(keyPath) || !QFileInfo::exists(certPath)) {
            std::string error;
            if (!makeAuthority(folder, error, fs)) {
                say("making the certificate authority failed: " + error);
                return false;
            }
        }
    }
    // A file that cannot be read returns false here with no printed line of its own.
    if (!readWhole(QFile::encodeName(certPath).toStdString(), certBytes))
        return false;
    // The printed name stays "veltoCA.der" even when the settings name another file.
    say("veltoCA.der loaded");
    if (!readWhole(QFile::encodeName(keyPath).toStdString(), keyPem))
        return false;
    say("veltoCA.key loaded");
    return true;
}

} // namespace

std::unique_ptr<X509_NAME, void (*)(X509_NAME *)>
Certificates::distinguishedName(const std::string &commonName) {
    // The entries go in the order CN, O, C, ST, L, and the city fills both ST and L. Any value
    // OpenSSL rejects throws through fail, naming the field.
    std::unique_ptr<X509_NAME, void (*)(X509_NAME *)> name(X509_NAME_new(), X509_NAME_free);
    const std::pair<const char *, std::string> entries[] = {
        {"CN", commonName}, {"O", "Quarnel"}, {"C", country}, {"ST", city}, {"L", city}};
    for (const auto &[field, value] : entries) {
        if (X509_NAME_add_entry_by_txt(name.get(), field, MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char *>(value.data()),
                                       int(value.size()), -1, 0) != 1)
            fail(std::string("name attribute ") + field);
    }
    return name;
}

std::string Certificates::randomBytes(size_t n) {
    // With n of zero, RAND_bytes is not called and an empty string comes back.
    std::string out(n, '\0');
    if (n && RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), int(n)) != 1)
        fail("no secure random bytes");
    return out;
}

std::vector<std::string> Certificates::makeLocalCertificate(const QString &folder,
                                                            const std::string &address,
                                                            files::FileSystem &fs) {
    std::string caBytes, caKeyPem;
    // loadAuthority prints its own reasons, so an empty list here means a failure that has already
    // been printed.
    if (!loadAuthority(folder, caBytes, caKeyPem, fs))
        return {};
    try {
        Owned<X509> ca = parseCertificate(caBytes);
        say(describeName(X509_get_subject_name(ca.get())));
        std::string caPem = pemOf(ca.get());
        // veltoCA.crt is rewritten on every call from the authority actually in use, so it also
        // matches an authority named in the settings.
        const files::PendingFile crt = material(folder, "veltoCA.crt", caPem, 0644);
        QString error;
        const files::WriteOutcome written =
            files::writeFile(crt.path, crt.bytes, &error, crt.options, fs);
        if (written == files::WriteOutcome::failed)
            throw std::runtime_error("writing veltoCA.crt failed: " + error.toStdString());
        sayIfNotConfirmed(written, error);
        Owned<EVP_PKEY> caKey = parsePrivateKey(caKeyPem);
        // The key's PEM text is wiped as soon as it has been parsed.
        OPENSSL_cleanse(caKeyPem.data(), caKeyPem.size());
        if (EVP_PKEY_get_base_id(caKey.get()) != EVP_PKEY_RSA)
            throw std::runtime_error(std::string("the authority key is an ") +
                                     OBJ_nid2sn(EVP_PKEY_get_base_id(caKey.get())) +
                                     " key; signing needs an RSA key");
        // A certificate and key from different pairs would sign certificates that the installed
        // authority cannot verify, so the mismatch stops the renewal here.
        if (X509_check_private_key(ca.get(), caKey.get()) != 1)
            fail("the authority key does not belong to the authority certificate");
        say("RSA private key");
        say("localCert 1");
        Owned<EVP_PKEY> key(EVP_RSA_gen(kKeyBits));
        if (!key)
            fail("key generation failed");
        auto subject = distinguishedName("Velto Vavoziri");
        say(address);
        const ASN1_OCTET_STRING *keyId = X509_get0_subject_key_id(ca.get());
        say(keyId ? "keyIdentifier " + hexOf(keyId) : std::string("no keyIdentifier"));

        Owned<X509> cert(X509_new());
        X509_set_version(cert.get(), 2);
        X509_set_subject_name(cert.get(), subject.get());
        // The authority's own subject: for our authority that is the name with common name
        // "Velto"; for one from the settings, any other name would break the chain.
        X509_set_issuer_name(cert.get(), X509_get_subject_name(ca.get()));
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), kServerValiditySeconds);
        X509_set_pubkey(cert.get(), key.get());
        X509V3_CTX ctx;
        // The authority is the issuer in the context, so the authority key identifier below is
        // read from its certificate.
        X509V3_set_ctx(&ctx, ca.get(), cert.get(), nullptr, nullptr, 0);
        addExtension(cert.get(), &ctx, NID_basic_constraints, "CA:FALSE");
        addExtension(cert.get(), &ctx, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        addExtension(cert.get(), &ctx, NID_ext_key_usage, "serverAuth,clientAuth");
        // The key identifier when the authority has one; otherwise its issuer and serial number
        // together, which is the only other well-formed choice.
        addExtension(cert.get(), &ctx, NID_authority_key_identifier, "keyid,issuer");
        addSubjectAltName(cert.get(), address);
        say("localCert 2");
        // The serial is set before signing; its place among the other fields does not matter as
        // long as it comes before X509_sign.
        setRandomSerial(cert.get(), 20);
        if (X509_sign(cert.get(), caKey.get(), EVP_sha256()) <= 0)
            fail("signing failed");
        say("localCert 3");
        // Key first, certificate second; createLocalCertificate relies on this order when it
        // writes blocks[0] as local.key.
        return {pemOfRsaKey(key.get()), pemOf(cert.get())};
    } catch (const std::exception &e) {
        say(std::string("Ooops! Cert went wrong: ") + e.what());
        return {};
    }
}

bool Certificates::createLocalCertificate(const QString &folder) {
    return createLocalCertificate(folder, serverAddress());
}

bool Certificates::createLocalCertificate(const QString &folder, const std::string &address,
                                          files::FileSystem &fs) {
    // The lock covers generation and writing, so readServerMaterial waits for a complete pair and
    // two renewals never interleave their writes.
    std::lock_guard lock(materialMutex());
    auto blocks = makeLocalCertificate(folder, address, fs);
    say("Certificates data: " + std::to_string(blocks.size()));
    for (const auto &b : blocks)
        say(std::to_string(b.size()) + " bytes");
    // Anything but two blocks is a failure that makeLocalCertificate has already printed, and the
    // old files stay.
    if (blocks.size() != 2)
        return false;
    // Key and certificate as a pair: a failure writing either leaves the old matching pair.
    const files::PendingFile pair[] = {material(folder, "local.key", blocks[0], 0600),
                                       material(folder, "local.crt", blocks[1], 0644)};
    QString error;
    std::size_t failed = 0;
    const files::WriteOutcome written = files::writeFilesTogether(pair, &error, &failed, fs);
    // The key block is wiped once the write has been tried, whatever the outcome.
    OPENSSL_cleanse(blocks[0].data(), blocks[0].size());
    if (written == files::WriteOutcome::failed) {
        // An index of 0 is read as local.key, the first file of the pair, failing; any other index
        // is read as local.crt.
        say(failed == 0 ? "saving local key failed" : "saving local cert failed");
        say(error);
    }
    sayIfNotConfirmed(written, error);
    return files::inPlace(written);
}

// Renewals asked for and not finished yet.
struct CertificateRenewals::State {
    std::mutex mutex;
    std::condition_variable changed;
    // The number of live tokens from pending(); waitForNone returns only when it is zero.
    int pending = 0;
};

// The state is shared, so copies of a CertificateRenewals count the same renewals.
CertificateRenewals::CertificateRenewals() : state_(std::make_shared<State>()) {}

std::shared_ptr<void> CertificateRenewals::pending() {
    {
        std::lock_guard lock(state_->mutex);
        ++state_->pending;
    }
    // The token owns a null pointer with a deleter. The deleter runs once, when the last copy of
    // the token goes, and then decrements and wakes waiters. It captures the state by shared
    // pointer, so it works after every CertificateRenewals is gone.
    return std::shared_ptr<void>(nullptr, [state = state_](void *) {
        std::lock_guard lock(state->mutex);
        --state->pending;
        state->changed.notify_all();
    });
}

void CertificateRenewals::renew(const QString &folder, std::function<void(bool)> done) {
    // RSA key generation takes long enough to freeze a window, so it happens here, and only
    // the result goes back to the main thread.
    background([folder, done = std::move(done), pending = pending()]() mutable {
        bool written = Certificates::createLocalCertificate(folder);
        // The token is released before `done` is queued, so waiters wake as soon as the files are
        // written, without waiting for the main thread.
        pending.reset();
        if (done)
            onMain([done = std::move(done), written] { done(written); });
    });
}

bool CertificateRenewals::waitForNone(std::chrono::milliseconds deadline,
                                      const std::function<bool()> &cancelled) {
    // The deadline is measured on the steady clock, so changes to the wall clock do not shorten or
    // stretch the wait.
    const auto until = std::chrono::steady_clock::now() + deadline;
    std::unique_lock lock(state_->mutex);
    // With nothing pending the loop is skipped and the result is true, even when `cancelled` would
    // say yes or the deadline is zero.
    while (state_->pending > 0) {
        if ((cancelled && cancelled()) || std::chrono::steady_clock::now() >= until)
            return false;
        // Wakes at least every 50 ms even without a notification, which is how `cancelled` and the
        // deadline get checked while a renewal runs.
        state_->changed.wait_for(lock, std::chrono::milliseconds(50));
    }
    return true;
}

bool Certificates::readServerMaterial(const QString &folder, std::string &certificateChain,
                                      std::string &privateKey, std::string &error) {
    // Taking the renewal lock means a read during createLocalCertificate waits and gets the new
    // pair, never half of it.
    std::lock_guard lock(materialMutex());
    std::string crtPath = fileName(folder, "local.crt");
    std::string keyPath = fileName(folder, "local.key");
    if (!readWhole(crtPath, certificateChain)) {
        // The "no such file" text is the default; a file that exists but cannot be opened gets the
        // plain message instead.
        error = "cannot read " + crtPath + ": " + std::strerror(ENOENT);
        if (QFileInfo::exists(QFile::decodeName(crtPath.c_str())))
            error = "cannot read " + crtPath;
        return false;
    }
    if (!readWhole(keyPath, privateKey)) {
        error = "cannot read " + keyPath;
        // The same two cases as for the certificate, with the order of the checks reversed;
        // certificateChain keeps what was read.
        if (!QFileInfo::exists(QFile::decodeName(keyPath.c_str())))
            error += ": " + std::string(std::strerror(ENOENT));
        return false;
    }
    return true;
}

} // namespace vv
