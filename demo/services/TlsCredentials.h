#pragma once

#include <memory>
#include <string>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

// A certificate authority made for one run of the simulator and a server certificate it
// signed for 127.0.0.1 and localhost. The private keys live only in memory; what clients
// need to trust the server is the authority's certificate (`caPem`).
class TlsCredentials {
public:
    // New keys (EC P-256) and certificates valid from an hour ago for 30 days. None, with
    // the reason in `error`, when OpenSSL fails.
    static std::unique_ptr<TlsCredentials> generate(std::string& error);

    ~TlsCredentials();
    TlsCredentials(const TlsCredentials&) = delete;
    TlsCredentials& operator=(const TlsCredentials&) = delete;

    X509* serverCertificate() const { return serverCertificate_; }
    EVP_PKEY* serverKey() const { return serverKey_; }
    std::string caPem() const;
    std::string serverCertificatePem() const;

private:
    TlsCredentials() = default;

    EVP_PKEY* caKey_ = nullptr;
    X509* caCertificate_ = nullptr;
    EVP_PKEY* serverKey_ = nullptr;
    X509* serverCertificate_ = nullptr;
};
