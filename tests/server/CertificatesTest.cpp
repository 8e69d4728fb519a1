#include "server/Certificates.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/paths/Paths.h"
#include "platform/settings/Settings.h"
#include "support/FailingDisk.h"
#include "support/Loopback.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

using namespace vv;

namespace {

struct X509Deleter {
    void operator()(X509 *p) const { X509_free(p); }
};
using Cert = std::unique_ptr<X509, X509Deleter>;

Cert loadPem(const QString &path) {
    std::string text = test::readFile(path);
    BIO *bio = BIO_new_mem_buf(text.data(), int(text.size()));
    Cert cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    return cert;
}

int modeOf(const QString &path) {
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

std::string field(X509_NAME *name, int nid) {
    char buf[256] = {};
    X509_NAME_get_text_by_NID(name, nid, buf, sizeof buf);
    return buf;
}

std::string serialHex(X509 *cert) {
    BIGNUM *bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr);
    char *hex = BN_bn2hex(bn);
    std::string out = hex;
    OPENSSL_free(hex);
    BN_free(bn);
    return out;
}

struct CertificatesTest : ::testing::Test {
    QString folder;
    void SetUp() override {
        settings::setValue(settings::tlsAuthorityCertificate, QString());
        settings::setValue(settings::tlsAuthorityKey, QString());
        folder = paths::tlsFolder();
        for (const char *name :
             {"veltoCA.der", "veltoCA.key", "veltoCA.crt", "local.key", "local.crt"})
            QFile::remove(QDir(folder).filePath(name));
    }
    QString path(const char *name) const { return QDir(folder).filePath(name); }
};

} // namespace

TEST_F(CertificatesTest, TheInstallationMakesItsOwnAuthorityWithPrivateKeysOnly0600) {
    ASSERT_TRUE(Certificates::createLocalCertificate(folder, "127.0.0.1"));
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(modeOf(path("veltoCA.key")), 0600);
    EXPECT_EQ(modeOf(path("local.key")), 0600);
    EXPECT_TRUE(test::readFile(path("local.key")).starts_with("-----BEGIN RSA PRIVATE KEY-----\n"));
    EXPECT_TRUE(test::readFile(path("local.key")).ends_with("-----END RSA PRIVATE KEY-----"));

    Cert ca = loadPem(path("veltoCA.crt"));
    ASSERT_TRUE(ca);
    BASIC_CONSTRAINTS *bc = static_cast<BASIC_CONSTRAINTS *>(
        X509_get_ext_d2i(ca.get(), NID_basic_constraints, nullptr, nullptr));
    ASSERT_TRUE(bc);
    EXPECT_TRUE(bc->ca);
    BASIC_CONSTRAINTS_free(bc);
    EXPECT_EQ(X509_EXTENSION_get_critical(
                  X509_get_ext(ca.get(), X509_get_ext_by_NID(ca.get(), NID_basic_constraints, -1))),
              1);
    EXPECT_TRUE(X509_get_key_usage(ca.get()) & KU_KEY_CERT_SIGN);
    EXPECT_NE(X509_get0_subject_key_id(ca.get()), nullptr);
    EXPECT_EQ(field(X509_get_subject_name(ca.get()), NID_commonName), "Velto");

    // Real clients accept the pair: openssl verify, and curl is run in the file server test.
    auto verify =
        test::runProgram("openssl", {"verify", "-CAfile", path("veltoCA.crt"), path("local.crt")});
    EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
    auto check = test::runProgram(
        "openssl", {"x509", "-in", path("local.crt"), "-noout", "-checkip", "127.0.0.1"});
    EXPECT_NE(check.out.find("does match"), std::string::npos) << check.out;
}

TEST_F(CertificatesTest, ServerCertificateProfile) {
    time_t before = ::time(nullptr);
    ASSERT_TRUE(Certificates::createLocalCertificate(folder, "127.0.0.1"));
    Cert cert = loadPem(path("local.crt"));
    Cert ca = loadPem(path("veltoCA.crt"));
    ASSERT_TRUE(cert && ca);

    EXPECT_EQ(X509_get_version(cert.get()), 2);
    EXPECT_EQ(X509_get_signature_nid(cert.get()), NID_sha256WithRSAEncryption);
    X509_NAME *subject = X509_get_subject_name(cert.get());
    EXPECT_EQ(field(subject, NID_commonName), "Velto Vavoziri");
    EXPECT_EQ(field(subject, NID_organizationName), "Quarnel");
    EXPECT_EQ(field(subject, NID_countryName), Certificates::country);
    EXPECT_EQ(field(subject, NID_stateOrProvinceName), Certificates::city);
    EXPECT_EQ(field(subject, NID_localityName), Certificates::city);
    EXPECT_EQ(X509_NAME_cmp(X509_get_issuer_name(cert.get()), X509_get_subject_name(ca.get())), 0);

    // Valid from the moment of creation for exactly 30 days.
    int days = 0, seconds = 0;
    ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(cert.get()),
                             X509_get0_notAfter(cert.get())),
              1);
    EXPECT_EQ(days, 30);
    EXPECT_EQ(seconds, 0);
    EXPECT_LE(X509_cmp_time(X509_get0_notBefore(cert.get()), &before), 0 + 1);
    time_t earlier = before - 2;
    EXPECT_GT(X509_cmp_time(X509_get0_notBefore(cert.get()), &earlier), 0) << "no back-dating";

    EVP_PKEY *key = X509_get0_pubkey(cert.get());
    EXPECT_EQ(EVP_PKEY_get_base_id(key), EVP_PKEY_RSA);
    EXPECT_EQ(EVP_PKEY_get_bits(key), 2048);

    // Serial: positive, at most 20 octets.
    const ASN1_INTEGER *serial = X509_get0_serialNumber(cert.get());
    EXPECT_LE(ASN1_STRING_length(serial), 20);
    EXPECT_NE(ASN1_STRING_type(serial), V_ASN1_NEG_INTEGER);

    // Extensions in order, with their criticality.
    const int order[] = {NID_basic_constraints, NID_key_usage, NID_ext_key_usage,
                         NID_authority_key_identifier, NID_subject_alt_name};
    const int critical[] = {0, 1, 0, 0, 0};
    ASSERT_EQ(X509_get_ext_count(cert.get()), 5);
    for (int i = 0; i < 5; ++i) {
        X509_EXTENSION *ext = X509_get_ext(cert.get(), i);
        EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(ext)), order[i]) << i;
        EXPECT_EQ(X509_EXTENSION_get_critical(ext), critical[i]) << i;
    }
    EXPECT_FALSE(X509_check_ca(cert.get()));
    EXPECT_EQ(X509_get_key_usage(cert.get()), uint32_t(KU_DIGITAL_SIGNATURE | KU_KEY_ENCIPHERMENT));
    EXPECT_EQ(X509_get_extended_key_usage(cert.get()), uint32_t(XKU_SSL_SERVER | XKU_SSL_CLIENT));

    // The key identifier only (issuer and serial number come together or not at all).
    AUTHORITY_KEYID *akid = static_cast<AUTHORITY_KEYID *>(
        X509_get_ext_d2i(cert.get(), NID_authority_key_identifier, nullptr, nullptr));
    ASSERT_TRUE(akid);
    ASSERT_TRUE(akid->keyid);
    EXPECT_EQ(ASN1_OCTET_STRING_cmp(akid->keyid, X509_get0_subject_key_id(ca.get())), 0);
    EXPECT_EQ(akid->issuer, nullptr);
    EXPECT_EQ(akid->serial, nullptr);
    AUTHORITY_KEYID_free(akid);

    GENERAL_NAMES *names = static_cast<GENERAL_NAMES *>(
        X509_get_ext_d2i(cert.get(), NID_subject_alt_name, nullptr, nullptr));
    ASSERT_TRUE(names);
    ASSERT_EQ(sk_GENERAL_NAME_num(names), 2);
    GENERAL_NAME *dns = sk_GENERAL_NAME_value(names, 0);
    ASSERT_EQ(dns->type, GEN_DNS);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(ASN1_STRING_get0_data(dns->d.dNSName))),
              "127.0.0.1");
    GENERAL_NAME *ip = sk_GENERAL_NAME_value(names, 1);
    ASSERT_EQ(ip->type, GEN_IPADD);
    EXPECT_EQ(
        std::string(reinterpret_cast<const char *>(ASN1_STRING_get0_data(ip->d.iPAddress)), 4),
        std::string("\x7f\x00\x00\x01", 4));
    GENERAL_NAMES_free(names);
}

TEST_F(CertificatesTest, RenewalsGiveNewKeysAndSerialsUnderTheSameAuthority) {
    test::SaidLines said;
    ASSERT_TRUE(Certificates::createLocalCertificate(folder, "127.0.0.1"));
    std::string key1 = test::readFile(path("local.key")), ca1 = test::readFile(path("veltoCA.crt"));
    std::string serial1 = serialHex(loadPem(path("local.crt")).get());
    const std::vector<std::string> expectedOrder = {
        "veltoCA.der loaded", "veltoCA.key loaded", "RSA private key", "localCert 1",
        "127.0.0.1",          "localCert 2",        "localCert 3",     "Certificates data: 2"};
    auto lines = said.lines();
    size_t at = 0;
    for (const auto &line : lines)
        if (at < expectedOrder.size() && line == expectedOrder[at])
            ++at;
    EXPECT_EQ(at, expectedOrder.size());
    EXPECT_TRUE(said.contains("/CN=Velto/O=Quarnel/C=CH/ST=Zurich/L=Zurich"));
    EXPECT_TRUE(said.containsText("keyIdentifier "));
    for (const auto &line : lines)
        EXPECT_EQ(line.find("PRIVATE KEY"), std::string::npos) << "keys are never printed";

    ASSERT_TRUE(Certificates::createLocalCertificate(folder, "127.0.0.1"));
    EXPECT_NE(test::readFile(path("local.key")), key1);
    EXPECT_NE(serialHex(loadPem(path("local.crt")).get()), serial1);
    EXPECT_EQ(test::readFile(path("veltoCA.crt")), ca1);
}

// Whether the key in local.key belongs to the certificate in local.crt.
static bool pairMatches(const QString &folder) {
    std::string chain, key, error;
    if (!Certificates::readServerMaterial(folder, chain, key, error))
        return false;
    Cert cert = loadPem(QDir(folder).filePath("local.crt"));
    BIO *bio = BIO_new_mem_buf(key.data(), int(key.size()));
    EVP_PKEY *pkey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    const bool matches = cert && pkey && X509_check_private_key(cert.get(), pkey) == 1;
    EVP_PKEY_free(pkey);
    return matches;
}

// The server must never find a key with the certificate of another: a renewal that fails while
// writing either file leaves the old pair, whichever step fails.
TEST_F(CertificatesTest, ARenewalThatFailsLeavesTheOldMatchingPair) {
    ASSERT_TRUE(Certificates::createLocalCertificate(folder, "127.0.0.1"));
    const std::string oldKey = test::readFile(path("local.key"));
    const std::string oldCrt = test::readFile(path("local.crt"));
    using Step = test::FailingDisk::Step;
    struct Case {
        Step step;
        const char *file;
        const char *line;
    } cases[] = {
        {Step::write, "local.key", "saving local key failed"},
        {Step::write, "local.crt", "saving local cert failed"},
        {Step::sync, "local.crt", "saving local cert failed"},
        {Step::rename, "local.crt", "saving local cert failed"},
    };
    for (const auto &c : cases) {
        test::SaidLines said;
        {
            test::FailingDisk disk(c.step, ENOSPC, QString::fromLatin1(c.file), 100);
            EXPECT_FALSE(Certificates::createLocalCertificate(folder, "127.0.0.1", disk)) << c.file;
        }
        EXPECT_TRUE(said.contains(c.line)) << c.file;
        EXPECT_TRUE(said.containsText("No space left on device: ")) << c.file;
        EXPECT_EQ(test::readFile(path("local.key")), oldKey) << c.file;
        EXPECT_EQ(test::readFile(path("local.crt")), oldCrt) << c.file;
        EXPECT_TRUE(pairMatches(folder)) << c.file;
    }
    ASSERT_TRUE(Certificates::createLocalCertificate(folder, "127.0.0.1"));
    EXPECT_NE(test::readFile(path("local.key")), oldKey);
    EXPECT_TRUE(pairMatches(folder));
    EXPECT_EQ(modeOf(path("local.key")), 0600);
    EXPECT_EQ(modeOf(path("local.crt")), 0644);
}

TEST_F(CertificatesTest, WithoutAnAddressTheNameIsEmptyAndTheCertificateIsStillMade) {
    ASSERT_TRUE(Certificates::createLocalCertificate(folder, ""));
    Cert cert = loadPem(path("local.crt"));
    ASSERT_TRUE(cert);
    GENERAL_NAMES *names = static_cast<GENERAL_NAMES *>(
        X509_get_ext_d2i(cert.get(), NID_subject_alt_name, nullptr, nullptr));
    ASSERT_TRUE(names);
    ASSERT_EQ(sk_GENERAL_NAME_num(names), 1);
    EXPECT_EQ(sk_GENERAL_NAME_value(names, 0)->type, GEN_DNS);
    EXPECT_EQ(ASN1_STRING_length(sk_GENERAL_NAME_value(names, 0)->d.dNSName), 0);
    GENERAL_NAMES_free(names);
}

TEST_F(CertificatesTest, AnAuthorityFromTheSettings) {
    QTemporaryDir dir;
    auto make = [&](QStringList extra) {
        QStringList args = {"req",
                            "-x509",
                            "-nodes",
                            "-keyout",
                            dir.filePath("ca.key"),
                            "-out",
                            dir.filePath("ca.pem"),
                            "-subj",
                            "/CN=Velto/O=Quarnel",
                            "-days",
                            "2"};
        args << extra;
        return test::runProgram("openssl", args).exitCode;
    };
    settings::setValue(settings::tlsAuthorityCertificate, dir.filePath("ca.pem"));
    settings::setValue(settings::tlsAuthorityKey, dir.filePath("ca.key"));

    // Without a subject key identifier the authority is named by issuer and serial number.
    ASSERT_EQ(
        make({"-newkey", "rsa:2048", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
              "subjectKeyIdentifier=none", "-addext", "authorityKeyIdentifier=none"}),
        0);
    ASSERT_TRUE(Certificates::createLocalCertificate(folder, "127.0.0.1"));
    EXPECT_FALSE(QFileInfo::exists(path("veltoCA.key"))) << "no own authority was made";
    Cert cert = loadPem(path("local.crt"));
    Cert ca = loadPem(dir.filePath("ca.pem"));
    AUTHORITY_KEYID *akid = static_cast<AUTHORITY_KEYID *>(
        X509_get_ext_d2i(cert.get(), NID_authority_key_identifier, nullptr, nullptr));
    ASSERT_TRUE(akid);
    EXPECT_EQ(akid->keyid, nullptr);
    ASSERT_NE(akid->issuer, nullptr);
    ASSERT_NE(akid->serial, nullptr);
    EXPECT_EQ(ASN1_INTEGER_cmp(akid->serial, X509_get0_serialNumber(ca.get())), 0);
    AUTHORITY_KEYID_free(akid);
    auto verify = test::runProgram(
        "openssl", {"verify", "-CAfile", dir.filePath("ca.pem"), path("local.crt")});
    EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;

    // An EC authority cannot sign: the CA copy is written, the server pair is not replaced.
    std::string keyBefore = test::readFile(path("local.key"));
    QFile::remove(path("veltoCA.crt"));
    ASSERT_EQ(make({"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1"}), 0);
    test::SaidLines said;
    EXPECT_FALSE(Certificates::createLocalCertificate(folder, "127.0.0.1"));
    EXPECT_TRUE(said.containsText("Ooops! Cert went wrong: "));
    EXPECT_TRUE(said.contains("Certificates data: 0"));
    EXPECT_TRUE(QFileInfo::exists(path("veltoCA.crt")));
    EXPECT_EQ(test::readFile(path("local.key")), keyBefore);

    settings::setValue(settings::tlsAuthorityCertificate, QString());
    settings::setValue(settings::tlsAuthorityKey, QString());
}

TEST_F(CertificatesTest, RenewalRunsOffTheMainThreadAndReportsBackOnIt) {
    settings::setValue(settings::networkInterface, QStringLiteral("lo"));
    std::atomic<bool> called{false}, onMain{false}, ok{false};
    bool mainStayedFree = false;
    CertificateRenewals renewals;
    renewals.renew(paths::tlsFolder(), [&](bool written) {
        onMain = isMainThread();
        ok = written;
        called = true;
    });
    // The main loop keeps turning while the keys are made.
    onMainAfter(0, nullptr, [&] { mainStayedFree = !called.load(); });
    ASSERT_TRUE(test::waitUntil([&] { return called.load(); }));
    EXPECT_TRUE(mainStayedFree);
    EXPECT_TRUE(onMain.load());
    EXPECT_TRUE(ok.load());
    auto check = test::runProgram(
        "openssl", {"x509", "-in", path("local.crt"), "-noout", "-checkip", "127.0.0.1"});
    EXPECT_NE(check.out.find("does match"), std::string::npos);
    settings::setValue(settings::networkInterface, QString());
}
