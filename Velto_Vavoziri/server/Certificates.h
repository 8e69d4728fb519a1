#pragma once
// The TLS material of the local HTTPS file server, kept in the TLS folder:
//   veltoCA.key  this installation's certificate authority key (RSA, mode 0600), made on first use
//   veltoCA.der  its certificate (DER)
//   veltoCA.crt  its certificate as PEM, for the user to install on the device
//   local.key    the server key (PKCS #1 PEM, mode 0600)
//   local.crt    the server certificate for the server's address, signed by the authority
// No authority is shipped with the application: every installation makes its own, unless the
// settings tlsAuthorityCertificate and tlsAuthorityKey name another one.
//
// Threads: everything may be called from any thread; renewals and the server's reading of the
// key pair are serialised, so a server never loads a key with the certificate of another.
// CertificateRenewals::renew is the form for the main thread (the key is generated elsewhere).

#include "platform/files/FileSystem.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct X509_name_st X509_NAME;

namespace vv {

class Certificates {
public:
    // The subject's country and city of the authority and the server certificate.
    static constexpr const char *country = "CH";
    static constexpr const char *city = "Zurich";

    // Makes a new server key and certificate for the server's address and writes local.key and
    // local.crt (and veltoCA.crt). Returns true when both were written; failures are printed and
    // leave the old files. Everything is written through `fs`.
    static bool createLocalCertificate(const QString &folder);
    static bool createLocalCertificate(const QString &folder, const std::string &address,
                                       files::FileSystem &fs = files::systemFileSystem());

    // The server key's PEM text and the certificate's PEM text, in that order, or an empty list
    // on any failure (printed). Writes veltoCA.crt, and makes the authority when it is missing.
    static std::vector<std::string>
    makeLocalCertificate(const QString &folder, const std::string &address,
                         files::FileSystem &fs = files::systemFileSystem());

    // Reads local.crt and local.key as one consistent pair. Returns false with the reason.
    static bool readServerMaterial(const QString &folder, std::string &certificateChain,
                                   std::string &privateKey, std::string &error);

    // commonName, organizationName "Quarnel", countryName, stateOrProvinceName and localityName,
    // each a UTF8String.
    static std::unique_ptr<X509_NAME, void (*)(X509_NAME *)>
    distinguishedName(const std::string &commonName);

    // n bytes from the system's secure random source.
    static std::string randomBytes(size_t n);
};

// The renewals of the local server's pair under way. The application has one (its context): the
// device link announces each renewal it starts, and a file server that starts meanwhile waits for
// the new pair instead of finding none or the old one. Tests make their own. Copies share their
// renewals (a server's start work keeps one).
//
// Threads: any; a token of pending() may outlive every copy.
class CertificateRenewals {
public:
    CertificateRenewals();

    // Certificates::createLocalCertificate into `folder` off the main thread; `done` runs on the
    // main thread afterwards. The renewal counts as pending from this call on.
    void renew(const QString &folder, std::function<void(bool written)> done = {});
    // A renewal that runs elsewhere counts as pending while the token lives.
    std::shared_ptr<void> pending();
    // Waits until no renewal is pending, giving up when `cancelled` says so (asked every few
    // milliseconds) or after `deadline`. Returns true when none is pending.
    bool waitForNone(std::chrono::milliseconds deadline,
                     const std::function<bool()> &cancelled = {});

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace vv
