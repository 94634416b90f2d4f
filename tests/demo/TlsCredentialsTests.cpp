// The simulator's TLS credentials written into a folder and read back, as the demo's build
// and start-services use them.

#include "demo/services/TlsCredentials.h"
#include "tests/TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

namespace fs = std::filesystem;

TEST(TlsCredentials, ReadsBackWhatItWrote)
{
    TemporaryDirectory folder;
    std::string error;
    auto made = TlsCredentials::generate(error, 3650);
    ASSERT_TRUE(made) << error;
    // write() reports by its returned text, empty on success, while generate() and read() fill
    // error and return something that tests false on failure. Nothing here creates the tls folder
    // beforehand, so write() has to.
    ASSERT_EQ(made->write(folder / "tls"), "");

    auto read = TlsCredentials::read(folder / "tls", error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->caPem(), made->caPem());
    EXPECT_EQ(read->serverCertificatePem(), made->serverCertificatePem());
    EXPECT_EQ(read->serverKeyPem(), made->serverKeyPem());
    EXPECT_FALSE(readFile(folder / "tls/ca.pem").empty());
    // The header of a PEM private key contains these words whatever the key type, so this catches
    // a key stored beside the authority's certificate.
    EXPECT_EQ(readFile(folder / "tls/ca.pem").find("PRIVATE KEY"), std::string::npos);
}

struct DamageCase {
    const char* name;
    // Spoils the folder `tls`; `other` holds credentials of another authority.
    std::function<void(const fs::path& tls, const fs::path& other)> damage;
    // A part of the expected message, searched for in the error, so the text around it may change.
    const char* reason;
};

TEST(TlsCredentials, RefusesAFolderWhoseFilesDoNotBelongTogether)
{
    const DamageCase cases[] = {
        {"no authority", [](const fs::path& tls, const fs::path&) { fs::remove(tls / "ca.pem"); },
         "ca.pem: no certificate"},
        {"no key", [](const fs::path& tls, const fs::path&) { writeFile(tls / "server-key.pem", "garbage"); },
         "server-key.pem: no private key"},
        {"a key of another certificate",
         [](const fs::path& tls, const fs::path& other) {
             // Both folders hold a server-key.pem, and copy_file() throws on an existing target
             // unless told to overwrite it.
             fs::copy_file(other / "server-key.pem", tls / "server-key.pem", fs::copy_options::overwrite_existing);
         },
         "the server key is not the server certificate's"},
        {"a certificate of another authority",
         [](const fs::path& tls, const fs::path& other) {
             fs::copy_file(other / "ca.pem", tls / "ca.pem", fs::copy_options::overwrite_existing);
         },
         "was not signed by the certificate authority"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        TemporaryDirectory folder;
        std::string error;
        // The two folders get credentials generated separately. A file copied from other is
        // therefore well formed, and the refusal can come only from its not matching the rest of
        // tls.
        for (const char* name : {"tls", "other"}) {
            auto made = TlsCredentials::generate(error);
            ASSERT_TRUE(made) << error;
            ASSERT_EQ(made->write(folder / name), "");
        }
        testCase.damage(folder / "tls", folder / "other");
        EXPECT_FALSE(TlsCredentials::read(folder / "tls", error));
        EXPECT_NE(error.find(testCase.reason), std::string::npos) << error;
    }
}

} // namespace
