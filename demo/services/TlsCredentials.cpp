/*
 * Builds or loads a certificate authority and a server certificate signed by it, and gives them
 * out as PEM text. The authority comes first, because its name, key and key identifier go into the
 * server certificate. The helpers answer null, false or an empty text on failure and leave the
 * reason in OpenSSL's error queue, from which openSslError makes the message. The object owns its
 * OpenSSL handles; one that was read from a folder has no authority key.
 */
#include "demo/services/TlsCredentials.h"

#include "Support/AtomicFile.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <tuple>

namespace {

// Takes the oldest entry of this thread's error queue and drops the others, so that a later
// failure does not report a stale reason. With an empty queue the text is the step alone.
std::string openSslError(const char* step)
{
    std::string text = step;
    unsigned long code = ERR_get_error();
    if (code != 0) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        text += ": ";
        text += buffer;
    }
    ERR_clear_error();
    return text;
}

// The value is in the syntax of OpenSSL's configuration files, where a leading "critical," marks
// the extension. The context names issuer and subject, since "hash" and "keyid:always" are worked
// out from those certificates.
bool addExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr) {
        return false;
    }
    // The certificate takes a copy, so the extension is freed here whether or not it was added.
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

// Draws 64 random bits and converts them straight into the certificate's own serial number field,
// so no separate set call follows.
bool setRandomSerial(X509* certificate)
{
    BIGNUM* number = BN_new();
    bool done = number != nullptr && BN_rand(number, 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
                BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate)) != nullptr;
    BN_free(number);
    return done;
}

// A certificate for the key with the given name, issued by `issuer` (itself when null) and
// signed with `issuerKey`; the extensions are name/value pairs.
X509* makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long days,
                      std::initializer_list<std::pair<int, const char*>> extensions)
{
    X509* certificate = X509_new();
    if (certificate == nullptr) {
        return nullptr;
    }
    X509_NAME* name = X509_get_subject_name(certificate);
    // The version field counts from zero: 2 means X.509 version 3, the one that allows extensions.
    // The start lies 3600 seconds back so that a client whose clock is a little slow accepts the
    // certificate; 30 days become 2592000 seconds. The chain stops at its first failure.
    bool done =
        X509_set_version(certificate, 2) == 1 && setRandomSerial(certificate) &&
        X509_gmtime_adj(X509_getm_notBefore(certificate), -3600) != nullptr &&
        X509_gmtime_adj(X509_getm_notAfter(certificate), days * 24 * 3600) != nullptr &&
        X509_set_pubkey(certificate, key) == 1 &&
        X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>("Services Simulator"), -1, -1, 0) == 1 &&
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName), -1,
                                   -1, 0) == 1 &&
        X509_set_issuer_name(certificate, issuer ? X509_get_subject_name(issuer) : name) == 1;
    // Runs after the public key is set, because the subject key identifier is a hash of it. An
    // authority key identifier is copied from the issuer, which must therefore already carry its
    // own.
    for (const auto& [nid, value] : extensions) {
        done = done && addExtension(certificate, issuer ? issuer : certificate, nid, value);
    }
    // Signing comes last, as the signature covers all the fields and extensions above. Success is
    // the signature's length, hence the comparison with 0.
    done = done && X509_sign(certificate, issuerKey, EVP_sha256()) > 0;
    if (!done) {
        X509_free(certificate);
        return nullptr;
    }
    return certificate;
}

// The PEM text that `write` puts into a memory BIO; empty when it fails.
template <typename Write> std::string pemText(Write write)
{
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr) {
        return {};
    }
    std::string text;
    if (write(bio) == 1) {
        char* data = nullptr;
        // The data still belongs to the BIO, so it is copied before the BIO is freed.
        long length = BIO_get_mem_data(bio, &data);
        text.assign(data, static_cast<size_t>(length));
    }
    BIO_free(bio);
    return text;
}

std::string pem(X509* certificate)
{
    return pemText([certificate](BIO* bio) { return PEM_write_bio_X509(bio, certificate); });
}

// What a PEM file holds, read with `read` (a PEM reader of OpenSSL); none when the file is
// missing or holds nothing of that kind.
template <typename Object, typename Read> Object* readPem(const std::filesystem::path& file, Read read)
{
    auto text = readWholeFile(file);
    if (!text) {
        return nullptr;
    }
    // The BIO reads the text in place without copying it, so the text has to outlive it. The
    // object read is new and belongs to the caller.
    BIO* bio = BIO_new_mem_buf(text->data(), static_cast<int>(text->size()));
    if (bio == nullptr) {
        return nullptr;
    }
    Object* object = read(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return object;
}

} // namespace

std::unique_ptr<TlsCredentials> TlsCredentials::generate(std::string& error, long days)
{
    // The constructor is private, which rules out make_unique. On an early return the destructor
    // frees whatever was made so far.
    std::unique_ptr<TlsCredentials> credentials(new TlsCredentials());
    credentials->caKey_ = EVP_EC_gen("P-256");
    credentials->serverKey_ = EVP_EC_gen("P-256");
    if (credentials->caKey_ == nullptr || credentials->serverKey_ == nullptr) {
        error = openSslError("cannot make keys");
        return nullptr;
    }
    // No issuer and its own key: the authority signs itself.
    credentials->caCertificate_ =
        makeCertificate(credentials->caKey_, "Services Simulator CA", nullptr, credentials->caKey_, days,
                        {{NID_basic_constraints, "critical,CA:TRUE"},
                         {NID_key_usage, "critical,keyCertSign,cRLSign"},
                         {NID_subject_key_identifier, "hash"}});
    if (credentials->caCertificate_ == nullptr) {
        error = openSslError("cannot make the CA certificate");
        return nullptr;
    }
    credentials->serverCertificate_ =
        makeCertificate(credentials->serverKey_, "127.0.0.1", credentials->caCertificate_, credentials->caKey_, days,
                        {{NID_basic_constraints, "critical,CA:FALSE"},
                         {NID_key_usage, "critical,digitalSignature"},
                         {NID_ext_key_usage, "serverAuth"},
                         {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                         {NID_subject_key_identifier, "hash"},
                         {NID_authority_key_identifier, "keyid:always"}});
    if (credentials->serverCertificate_ == nullptr) {
        error = openSslError("cannot make the server certificate");
        return nullptr;
    }
    return credentials;
}

std::unique_ptr<TlsCredentials> TlsCredentials::read(const std::filesystem::path& folder, std::string& error)
{
    std::unique_ptr<TlsCredentials> credentials(new TlsCredentials());
    credentials->caCertificate_ = readPem<X509>(folder / "ca.pem", PEM_read_bio_X509);
    credentials->serverCertificate_ = readPem<X509>(folder / "server-certificate.pem", PEM_read_bio_X509);
    credentials->serverKey_ = readPem<EVP_PKEY>(folder / "server-key.pem", PEM_read_bio_PrivateKey);
    // Failed reads leave entries in the queue. They go now, so that the messages of the two checks
    // below carry only their own reasons.
    ERR_clear_error();
    if (credentials->caCertificate_ == nullptr) {
        error = (folder / "ca.pem").string() + ": no certificate";
        return nullptr;
    }
    if (credentials->serverCertificate_ == nullptr) {
        error = (folder / "server-certificate.pem").string() + ": no certificate";
        return nullptr;
    }
    if (credentials->serverKey_ == nullptr) {
        error = (folder / "server-key.pem").string() + ": no private key";
        return nullptr;
    }
    // Compares the public half of the key with the one in the certificate.
    if (X509_check_private_key(credentials->serverCertificate_, credentials->serverKey_) != 1) {
        error = openSslError("the server key is not the server certificate's");
        return nullptr;
    }
    EVP_PKEY* caPublicKey = X509_get0_pubkey(credentials->caCertificate_);
    // Only the signature is checked here; validity dates play no part.
    if (caPublicKey == nullptr || X509_verify(credentials->serverCertificate_, caPublicKey) != 1) {
        error = openSslError("the server certificate was not signed by the certificate authority of ca.pem");
        return nullptr;
    }
    return credentials;
}

std::string TlsCredentials::write(const std::filesystem::path& folder) const
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return folder.string() + ": " + error.message();
    }
    // Made before the loop, so that a key that cannot be written as text fails before any file is
    // replaced.
    const std::string key = serverKeyPem();
    if (key.empty()) {
        return "cannot write the server key as PEM text";
    }
    for (const auto& [name, text, mode] :
         {std::tuple{"ca.pem", caPem(), 0644u}, std::tuple{"server-certificate.pem", serverCertificatePem(), 0644u},
          std::tuple{"server-key.pem", key, 0600u}}) {
        // Each file is replaced on its own: a failure at the second leaves the new ca.pem in
        // place.
        if (auto failure = writeFileAtomically(folder / name, text, mode); !failure.empty()) {
            return failure;
        }
    }
    return {};
}

// OpenSSL's free functions accept null, so a half-built object can be destroyed too.
TlsCredentials::~TlsCredentials()
{
    X509_free(serverCertificate_);
    EVP_PKEY_free(serverKey_);
    X509_free(caCertificate_);
    EVP_PKEY_free(caKey_);
}

std::string TlsCredentials::caPem() const
{
    return pem(caCertificate_);
}

std::string TlsCredentials::serverCertificatePem() const
{
    return pem(serverCertificate_);
}

// No cipher is given, so the key's text is not encrypted and needs the narrow file mode that write
// gives it.
std::string TlsCredentials::serverKeyPem() const
{
    return pemText(
        [this](BIO* bio) { return PEM_write_bio_PrivateKey(bio, serverKey_, nullptr, nullptr, 0, nullptr, nullptr); });
}
