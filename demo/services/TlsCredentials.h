#pragma once

#include <filesystem>
#include <memory>
#include <string>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

// A certificate authority and a server certificate it signed for 127.0.0.1 and localhost:
// made for one run of the simulator, or read from a folder where an earlier `write` (the
// demo's build) left them. What clients need to trust the server is the authority's
// certificate (`caPem`).
class TlsCredentials {
public:
    // New keys (EC P-256) and certificates valid from an hour ago for `days` days. None, with
    // the reason in `error`, when OpenSSL fails.
    static std::unique_ptr<TlsCredentials> generate(std::string& error, long days = 30);

    // The files of a folder: ca.pem, server-certificate.pem and server-key.pem. None, with the
    // reason in `error`, when one is missing or damaged, when the key is not the
    // certificate's, or when the certificate was not signed by that authority.
    static std::unique_ptr<TlsCredentials> read(const std::filesystem::path& folder, std::string& error);

    // Writes the three files `read` reads into the folder (made when missing), the server key
    // readable by its owner only. The authority's own key is never written: nothing else can
    // be signed with it once this object is gone. Returns an empty text, or what failed.
    std::string write(const std::filesystem::path& folder) const;

    ~TlsCredentials();
    TlsCredentials(const TlsCredentials&) = delete;
    TlsCredentials& operator=(const TlsCredentials&) = delete;

    X509* serverCertificate() const { return serverCertificate_; }
    EVP_PKEY* serverKey() const { return serverKey_; }
    std::string caPem() const;
    std::string serverCertificatePem() const;
    std::string serverKeyPem() const;

private:
    TlsCredentials() = default;

    EVP_PKEY* caKey_ = nullptr;
    X509* caCertificate_ = nullptr;
    EVP_PKEY* serverKey_ = nullptr;
    X509* serverCertificate_ = nullptr;
};
