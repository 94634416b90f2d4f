// The bundle signing tool.
//
//   codesign --generate-key SECRETKEYFILE PUBLICKEYFILE
//   codesign --sign SECRETKEYFILE APP
//   codesign --trust PUBLICKEYFILE NAME yes|no TRUSTFILE
//   codesign --empty-trust TRUSTFILE
//
// Signing seals every file, symbolic link and folder of APP with its sealed mode bits into
// Contents/_CodeSignature (see BundleSeal.h); --generate-key never overwrites a key file;
// --trust adds a public key to the trust file that spctl reads; --empty-trust writes a trust
// file that trusts no key (the start of a trust list that holds exactly the keys added to it).

#include "tools/Common/BundleSigning.h"
#include "tools/Common/SigningKeys.h"
#include "tools/Common/ToolProcess.h"

#include <string>

namespace {

constexpr const char* tool = "codesign";

int usage()
{
    return ToolProcess::fail(tool,
                             "usage: codesign --generate-key SECRETKEYFILE PUBLICKEYFILE | --sign SECRETKEYFILE APP"
                             " | --trust PUBLICKEYFILE NAME yes|no TRUSTFILE | --empty-trust TRUSTFILE");
}

int trust(const std::filesystem::path& publicFile, const std::string& name, const std::string& notarized,
          const std::filesystem::path& trustFile)
{
    if (notarized != "yes" && notarized != "no") {
        return ToolProcess::fail(tool, "the notarized flag is yes or no, not " + notarized);
    }
    auto publicKey = SigningKeys::readPublicKeyFile(publicFile);
    if (!publicKey) {
        return ToolProcess::fail(tool, publicFile.string() + ": no public key");
    }
    if (auto failure = SigningKeys::addTrustedKey(trustFile, {name, *publicKey, notarized == "yes"});
        !failure.empty()) {
        return ToolProcess::fail(tool, failure);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    ToolProcess::begin();
    if (argc < 2) {
        return usage();
    }
    const std::string command = argv[1];
    if (command == "--generate-key" || command == "--sign") {
        if (argc != 4) {
            return usage();
        }
        const std::string failure = command == "--generate-key" ? BundleSigning::generateKeyFiles(argv[2], argv[3])
                                                                : BundleSigning::signBundle(argv[2], argv[3]);
        return failure.empty() ? 0 : ToolProcess::fail(tool, failure);
    }
    if (command == "--trust" && argc == 6) {
        return trust(argv[2], argv[3], argv[4], argv[5]);
    }
    if (command == "--empty-trust" && argc == 3) {
        if (auto failure = SigningKeys::writeEmptyTrustFile(argv[2]); !failure.empty()) {
            return ToolProcess::fail(tool, failure);
        }
        return 0;
    }
    return usage();
}
