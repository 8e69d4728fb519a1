#pragma once
// The TLS identity of this installation on the peer link: an EC key and a self-signed certificate,
// made once and kept in a folder (key and certificate with mode 0600). Devices remember us by the
// certificate's fingerprint, and we remember them by theirs. Immutable once made: share it between
// threads freely. loadOrCreate may be called from any thread.

#include <QString>
#include <memory>
#include <string>

struct x509_st;

namespace vv::peer {

class PeerIdentity {
public:
    // Reads "peer.key" and "peer.crt" from the folder, or makes and writes them when they are
    // missing or unusable (one printed line says so). Gives null, with the reason in *error, only
    // when no identity can be had at all.
    static std::shared_ptr<const PeerIdentity> loadOrCreate(const QString &folder,
                                                            QString *error = nullptr);

    // A fresh identity that is never written anywhere.
    static std::shared_ptr<const PeerIdentity> createEphemeral(QString *error = nullptr);

    const std::string &certificatePem() const { return certificatePem_; }
    const std::string &keyPem() const { return keyPem_; }
    // SHA-256 of the certificate's DER form, lowercase hex without separators.
    const QString &fingerprint() const { return fingerprint_; }

    // The fingerprint of a certificate (an OpenSSL X509), in the form of fingerprint(); empty when
    // it cannot be had.
    static QString fingerprintOf(x509_st *certificate);

private:
    PeerIdentity(std::string certPem, std::string keyPem, QString fingerprint)
        : certificatePem_(std::move(certPem)), keyPem_(std::move(keyPem)),
          fingerprint_(std::move(fingerprint)) {}

    std::string certificatePem_;
    std::string keyPem_;
    QString fingerprint_;
};

} // namespace vv::peer
