/*
 * Signs a small bundle with codesign and checks how spctl judges it. The fixture builds the
 * bundle, makes a key pair and signs, so each test starts from a valid signature; trust() then
 * writes a list of accepted keys, and assess() points spctl at such a list through an environment
 * variable. The tests alter the bundle, the seal, the signature or the list and look at the
 * status: 0 for accepted, 3 for rejected, 1 for a bad command line. The seal files CodeResources
 * and CodeSignature are also read directly to check what they record.
 */
#include "tests/TestSupport/ScopedEnvironment.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/tools/ToolsTestSupport.h"
#include "tools/Common/BundleSeal.h"

#include "ProductInstaller/Platform/ChildProcess.h"
#include "Support/Base64.h"
#include "Support/PropertyList.h"

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A bundle signed with a fresh key; trust files are made per test.
class SignedBundle : public ::testing::Test {
protected:
    // The order counts. The key folder has to exist before --generate-key, which does not create
    // it, and the bundle has to be complete before --sign, since what is added later breaks the
    // seal. A failed ASSERT in here keeps the test body from running.
    void SetUp() override
    {
        // Quotes, spaces and semicolons in the bundle and key paths put every test through names
        // that a shell would split.
        bundle = root.path() / "it's a; test" / "Demo App.app";
        makeBundle();
        secretKey = root / "keys 'x'/secret;key";
        publicKey = root / "keys 'x'/public key";
        fs::create_directories(secretKey.parent_path());
        ASSERT_EQ(runTool("codesign", {"--generate-key", secretKey, publicKey}).status, 0);
        auto signing = runTool("codesign", {"--sign", secretKey, bundle});
        ASSERT_EQ(signing.status, 0) << signing.output;
    }

    // Makes one of each thing the seal has to cover: a plain file, a program, a link out of the
    // bundle, a link within it and an empty folder. Remove an old bundle before calling it again,
    // because creating a link that already exists throws.
    void makeBundle()
    {
        writeFile(bundle / "Contents/Info.plist", "<plist/>\n");
        writeFile(bundle / "Contents/MacOS/Demo", "#!/bin/sh\n", 0755);
        writeFile(bundle / "Contents/Resources/a b;c.txt", "resource\n");
        fs::create_directory_symlink("/usr/lib", bundle / "Contents/Resources/System");
        fs::create_symlink("a b;c.txt", bundle / "Contents/Resources/current");
        fs::create_directories(bundle / "Contents/PlugIns");
    }

    // A trust file holding the given public key file under that flag.
    fs::path trust(const fs::path& key, const char* notarized, const std::string& name = "trust.plist")
    {
        const auto file = root / name;
        // Calls with the same name work on the same file: a new key is added to the list and a
        // known one has its entry replaced. Pass another name to start a separate list.
        auto run = runTool("codesign", {"--trust", key, "Demo Maker", notarized, file});
        EXPECT_EQ(run.status, 0) << run.output;
        return file;
    }

    ToolRun assess(const fs::path& trustFile)
    {
        // Has to be set before spctl starts, as the new process takes its environment from this
        // one. The value stays for later runs in the same test.
        environment.set("PI_SPCTL_TRUST_FILE", trustFile.string());
        return runTool("spctl", {"-a", "-v", bundle});
    }

    ScopedEnvironment environment;
    TemporaryDirectory root{"signing"};
    fs::path bundle;
    fs::path secretKey;
    fs::path publicKey;
};

TEST_F(SignedBundle, KeyFilesHoldBase64TextAndTheSecretOneIsPrivate)
{
    struct stat status {};
    ASSERT_EQ(::stat(secretKey.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const auto secretText = readFile(secretKey);
    const auto publicText = readFile(publicKey);
    // ASSERT, because the lines below cut off the last character: on an empty text size() - 1
    // would wrap around.
    ASSERT_TRUE(secretText.ends_with("\n"));
    ASSERT_TRUE(publicText.ends_with("\n"));
    // A text that can't be decoded counts as empty here, so it fails on the size instead of being
    // read through an empty optional.
    EXPECT_EQ(base64Decode(secretText.substr(0, secretText.size() - 1)).value_or("").size(), 64u);
    auto publicBytes = base64Decode(publicText.substr(0, publicText.size() - 1)).value_or("");
    EXPECT_EQ(publicBytes.size(), 32u);
    // The secret key holds the public key in its second half.
    EXPECT_EQ(base64Decode(secretText.substr(0, secretText.size() - 1)).value_or("").substr(32), publicBytes);
}

TEST_F(SignedBundle, TheSealListsEveryFileAndLinkOutsideTheSignatureFolder)
{
    auto manifest = BundleSeal::parseManifest(readFile(bundle / "Contents/_CodeSignature/CodeResources"));
    ASSERT_TRUE(manifest);
    std::vector<std::string> files;
    for (const auto& [path, digest] : manifest->files) {
        files.push_back(path);
        // 32 bytes is the length of a SHA-256 digest, held in the seal as Base64 text.
        EXPECT_EQ(base64Decode(digest).value_or("").size(), 32u) << path;
    }
    EXPECT_EQ(files,
              (std::vector<std::string>{"Contents/Info.plist", "Contents/MacOS/Demo", "Contents/Resources/a b;c.txt"}));
    // Links are kept apart from files and recorded by the text of their target, not by what it
    // leads to. So /usr/lib is never walked, and the relative link stays relative.
    EXPECT_EQ(manifest->symlinks, (std::map<std::string, std::string>{{"Contents/Resources/System", "/usr/lib"},
                                                                      {"Contents/Resources/current", "a b;c.txt"}}));
    // SHA-256 of "<plist/>\n".
    EXPECT_EQ(manifest->files["Contents/Info.plist"], BundleSeal::fileDigest(bundle / "Contents/Info.plist"));
    // The sealed mode bits of every file and folder, the empty folder included.
    EXPECT_EQ(manifest->modes, (std::map<std::string, unsigned>{{"Contents/Info.plist", 0},
                                                                {"Contents/MacOS/Demo", 0100},
                                                                {"Contents/Resources/a b;c.txt", 0}}));
    // Of the permission bits, the seal keeps the owner's execute bit and the set-user-ID,
    // set-group-ID and sticky bits, as a mask of 07100 would: 0755 gives 0100, and 0644 gives 0.
    // The _CodeSignature folder is not listed, though it lies in the bundle too.
    EXPECT_EQ(manifest->folders, (std::map<std::string, unsigned>{{"Contents", 0100},
                                                                  {"Contents/MacOS", 0100},
                                                                  {"Contents/PlugIns", 0100},
                                                                  {"Contents/Resources", 0100}}));
    // The signature carries the public key itself, so spctl can look that key up in a trust list.
    // The key file has a line feed at its end that the property list does not, hence the one added
    // below.
    auto signature = parsePropertyList(readFile(bundle / "Contents/_CodeSignature/CodeSignature"));
    ASSERT_TRUE(signature && signature->dictionary());
    EXPECT_EQ(*signature->dictionary()->at("PublicKey").string() + "\n", readFile(publicKey));
}

TEST_F(SignedBundle, AcceptsATrustedKeyAndNamesItsSource)
{
    struct Case {
        const char* notarized;
        const char* source;
    };
    // Each flag gets a list of its own, so the second run does not depend on how an entry is
    // replaced. The notarized flag changes only the source line; both keys are accepted.
    for (const Case& testCase : {Case{"yes", "source=Notarized Developer ID"}, Case{"no", "source=Developer ID"}}) {
        SCOPED_TRACE(testCase.notarized);
        auto run = assess(trust(publicKey, testCase.notarized, std::string("trust-") + testCase.notarized));
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output, bundle.string() + ": accepted\n" + testCase.source + "\n");
    }
}

TEST_F(SignedBundle, ABundlePathWithATrailingSlashIsTheSameBundle)
{
    // Signs again through the path with the slash, over the seal that SetUp made.
    ASSERT_EQ(runTool("codesign", {"--sign", secretKey, bundle.string() + "/"}).status, 0);
    environment.set("PI_SPCTL_TRUST_FILE", trust(publicKey, "yes").string());

    auto run = runTool("spctl", {"-a", "-v", bundle.string() + "/"});

    EXPECT_EQ(run.status, 0) << run.output;
    auto manifest = BundleSeal::parseManifest(readFile(bundle / "Contents/_CodeSignature/CodeResources"));
    ASSERT_TRUE(manifest);
    // Names in the seal are relative to the bundle and begin with Contents, whether or not the
    // path given ends in a slash.
    EXPECT_TRUE(manifest->files.contains("Contents/Info.plist"));
}

TEST_F(SignedBundle, TrustsTheListOfTheInstallerBundleItTravelsIn)
{
    // Copies of spctl as an installer bundle carries it (Contents/Helpers, the trust list in
    // Contents/Resources), and loose in a folder with a trust list beside it.
    const auto installer = root / "Some Installer.app/Contents";
    fs::create_directories(installer / "Helpers");
    fs::create_directories(installer / "Resources");
    fs::copy_file(toolPath("spctl"), installer / "Helpers/spctl");
    // The name may hold folders, since trust() joins it to the root; those folders have to exist
    // by then.
    trust(publicKey, "yes", "Some Installer.app/Contents/Resources/spctl-trust.plist");
    const auto loose = root / "loose";
    fs::create_directories(loose);
    fs::copy_file(toolPath("spctl"), loose / "spctl");
    trust(publicKey, "yes", "loose/spctl-trust.plist");
    // With the variable set, the list would come from there and the test would not show where
    // spctl looks by itself.
    environment.unset("PI_SPCTL_TRUST_FILE");

    // Starts the given copy by its path, as the place it lies in is what is tested. The output
    // file is emptied first so that nothing from the run before is read again. A process that
    // can't be run gives status -1, which matches neither of the expected values.
    auto assessWith = [&](const fs::path& spctl) {
        ProcessOptions options;
        const auto output = root / "spctl-output";
        writeFile(output, "");
        options.outputFile = output;
        auto result = runProcess(spctl, {"--assess", "--verbose", bundle.string()}, options);
        EXPECT_TRUE(result);
        return std::pair(result ? result->exitStatus : -1, readFile(output));
    };
    auto [status, output] = assessWith(installer / "Helpers/spctl");
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("source=Notarized Developer ID"), std::string::npos) << output;

    // status and output name the two members of the pair returned above, so tie can assign to
    // them.
    std::tie(status, output) = assessWith(loose / "spctl");
    EXPECT_EQ(status, 3) << "a list beside a loose spctl is not its bundle's: " << output;
    EXPECT_NE(output.find("the signing key is not trusted"), std::string::npos) << output;
}

TEST_F(SignedBundle, AnEmptyTrustListTrustsNoKey)
{
    const auto file = root / "empty-trust.plist";
    auto made = runTool("codesign", {"--empty-trust", file});
    ASSERT_EQ(made.status, 0) << made.output;
    auto run = assess(file);
    EXPECT_EQ(run.status, 3) << run.output;
    EXPECT_NE(run.output.find("the signing key is not trusted"), std::string::npos) << run.output;

    // Keys added to it are trusted; --empty-trust starts the list over.
    ASSERT_EQ(runTool("codesign", {"--trust", publicKey, "Demo Maker", "yes", file}).status, 0);
    // The same file goes from trusting nothing to one key and back to nothing, so spctl must read
    // the list anew on each run.
    EXPECT_EQ(assess(file).status, 0);
    ASSERT_EQ(runTool("codesign", {"--empty-trust", file}).status, 0);
    EXPECT_EQ(assess(file).status, 3);
}

// Shared by two tests. The change is applied to a freshly signed bundle, and the reason is a part
// of the text that spctl then has to print.
struct RejectionCase {
    const char* name;
    std::function<void(const fs::path& bundle)> change;
    const char* reason;
};

TEST_F(SignedBundle, RejectsAnythingThatDoesNotMatchTheSeal)
{
    // The mode cases follow from what is sealed. Demo is sealed as 0100, so 04755, 02755 and 0644
    // differ from it with 04100, 02100 and 0. Info.plist is sealed as 0, and 0744 turns that into
    // 0100.
    const RejectionCase cases[] = {
        {"file altered", [](const fs::path& b) { writeFile(b / "Contents/Info.plist", "<plist>changed</plist>\n"); },
         "file modified: Contents/Info.plist"},
        {"file added", [](const fs::path& b) { writeFile(b / "Contents/Resources/extra.txt", "extra"); },
         "file added: Contents/Resources/extra.txt"},
        {"file added to the signature folder",
         [](const fs::path& b) { writeFile(b / "Contents/_CodeSignature/extra", "extra"); },
         "Contents/_CodeSignature/extra"},
        {"file removed", [](const fs::path& b) { fs::remove(b / "Contents/MacOS/Demo"); },
         "file missing: Contents/MacOS/Demo"},
        {"link changed",
         [](const fs::path& b) {
             fs::remove(b / "Contents/Resources/System");
             fs::create_directory_symlink("/etc", b / "Contents/Resources/System");
         },
         "symbolic link changed: Contents/Resources/System"},
        {"link replaced by the file it pointed at",
         [](const fs::path& b) {
             // The new file has the same content as the link's target, so a check that followed
             // links would see no difference. The kind of entry has to count.
             fs::remove(b / "Contents/Resources/current");
             writeFile(b / "Contents/Resources/current", "resource\n");
         },
         "Contents/Resources/current"},
        {"link added", [](const fs::path& b) { fs::create_symlink("Demo", b / "Contents/MacOS/Alias"); },
         "symbolic link added: Contents/MacOS/Alias"},
        {"program made set-user-ID", [](const fs::path& b) { ::chmod((b / "Contents/MacOS/Demo").c_str(), 04755); },
         "file mode changed: Contents/MacOS/Demo"},
        {"program made set-group-ID", [](const fs::path& b) { ::chmod((b / "Contents/MacOS/Demo").c_str(), 02755); },
         "file mode changed: Contents/MacOS/Demo"},
        {"program no longer executable", [](const fs::path& b) { ::chmod((b / "Contents/MacOS/Demo").c_str(), 0644); },
         "file mode changed: Contents/MacOS/Demo"},
        {"resource made executable", [](const fs::path& b) { ::chmod((b / "Contents/Info.plist").c_str(), 0744); },
         "file mode changed: Contents/Info.plist"},
        {"empty folder added", [](const fs::path& b) { fs::create_directory(b / "Contents/Library"); },
         "folder added: Contents/Library"},
        {"empty folder removed", [](const fs::path& b) { fs::remove(b / "Contents/PlugIns"); },
         "folder missing: Contents/PlugIns"},
        {"folder made sticky", [](const fs::path& b) { ::chmod((b / "Contents/PlugIns").c_str(), 01755); },
         "folder mode changed: Contents/PlugIns"},
        {"signature damaged",
         [](const fs::path& b) {
             const auto file = b / "Contents/_CodeSignature/CodeSignature";
             auto text = readFile(file);
             auto at = text.find("<key>Signature</key>");
             // Steps over the 8 characters of the opening tag to the first character of the
             // signature's Base64 text.
             at = text.find("<string>", at) + 8;
             // Swapping A and B makes sure that the character really changes and that the text can
             // still be decoded. What fails is the signature and not its format.
             text[at] = text[at] == 'A' ? 'B' : 'A';
             writeFile(file, text);
         },
         "invalid signature"},
        {"seal edited to match an altered file",
         [](const fs::path& b) {
             const auto file = b / "Contents/_CodeSignature/CodeResources";
             // Has to be read before the file is altered, as it is the text to look for in the
             // seal.
             const auto old = *BundleSeal::fileDigest(b / "Contents/Info.plist");
             writeFile(b / "Contents/Info.plist", "<plist>changed</plist>\n");
             auto text = readFile(file);
             // File and seal now agree, so a check of digests alone would pass. The signature was
             // made over the old seal and gives the change away.
             text.replace(text.find(old), old.size(), *BundleSeal::fileDigest(b / "Contents/Info.plist"));
             writeFile(file, text);
         },
         "invalid signature"},
        {"signature file not a property list",
         [](const fs::path& b) { writeFile(b / "Contents/_CodeSignature/CodeSignature", "garbage"); }, "damaged"},
        {"unsigned", [](const fs::path& b) { fs::remove_all(b / "Contents/_CodeSignature"); }, "not signed"},
        {"bundle missing", [](const fs::path& b) { fs::remove_all(b); }, "no such bundle"},
    };
    const auto trustFile = trust(publicKey, "yes");
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each case needs a whole bundle again, since the one before may have removed parts or all
        // of it. The keys and the trust list lie elsewhere and are kept.
        fs::remove_all(bundle);
        makeBundle();
        ASSERT_EQ(runTool("codesign", {"--sign", secretKey, bundle}).status, 0);
        // Shows that the bundle is accepted before the change, so the rejection below can only
        // come from the change.
        ASSERT_EQ(assess(trustFile).status, 0);
        testCase.change(bundle);

        auto run = assess(trustFile);

        EXPECT_EQ(run.status, 3) << run.output;
        EXPECT_TRUE(run.output.starts_with(bundle.string() + ": rejected\n")) << run.output;
        EXPECT_NE(run.output.find(testCase.reason), std::string::npos) << run.output;
        // The output must not hold both verdicts, in case a caller searches the text instead of
        // looking at the status.
        EXPECT_EQ(run.output.find("accepted"), std::string::npos) << run.output;
    }
}

// Who unpacks or copies a bundle decides its read and write bits (through the umask): they are
// no part of the seal.
TEST_F(SignedBundle, ReadAndWriteBitsAreNoPartOfTheSeal)
{
    // Demo goes to 0700, Info.plist to 0660 and PlugIns to 0711. The owner's execute bit stays as
    // it was in all three, and the execute bits of group and others are not compared.
    const auto trustFile = trust(publicKey, "yes");
    ::chmod((bundle / "Contents/MacOS/Demo").c_str(), 0700);
    ::chmod((bundle / "Contents/Info.plist").c_str(), 0660);
    ::chmod((bundle / "Contents/PlugIns").c_str(), 0711);
    auto run = assess(trustFile);
    EXPECT_EQ(run.status, 0) << run.output;
}

TEST_F(SignedBundle, NeverOpensASealThatIsNoRegularFile)
{
    // Seal files, or a folder on their way, replaced by links to a named pipe. Reading such a
    // seal would keep spctl waiting for a writer that may never come (a link to /dev/zero
    // would fill the memory), so spctl must refuse it without opening it. A writer waits on
    // the pipe and notes whether anyone opened it before spctl had ended; the test itself
    // opens it last, to let the writer go.
    const auto trustFile = trust(publicKey, "yes");
    const auto pipe = root / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto signatureFolder = bundle / "Contents/_CodeSignature";
    // The changes work on signatureFolder and the pipe, which they capture, and ignore the bundle
    // they are given. In the last case the files are reached through a linked folder, so looking
    // at the last part of the path alone is not enough.
    const RejectionCase cases[] = {
        {"seal file",
         [&](const fs::path&) {
             fs::remove(signatureFolder / "CodeResources");
             fs::create_symlink(pipe, signatureFolder / "CodeResources");
         },
         "Contents/_CodeSignature/CodeResources is not a regular file"},
        {"signature file",
         [&](const fs::path&) {
             fs::remove(signatureFolder / "CodeSignature");
             fs::create_symlink(pipe, signatureFolder / "CodeSignature");
         },
         "Contents/_CodeSignature/CodeSignature is not a regular file"},
        {"signature folder",
         [&](const fs::path&) {
             fs::create_directories(root / "elsewhere");
             fs::create_symlink(pipe, root / "elsewhere/CodeResources");
             fs::create_symlink(pipe, root / "elsewhere/CodeSignature");
             fs::remove_all(signatureFolder);
             fs::create_directory_symlink(root / "elsewhere", signatureFolder);
         },
         "is not a regular file"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        fs::remove_all(bundle);
        // Removing the bundle deletes a linked signature folder as a link only and leaves its
        // target in place. The target has to go separately, or its links could not be made again.
        fs::remove_all(root / "elsewhere");
        makeBundle();
        ASSERT_EQ(runTool("codesign", {"--sign", secretKey, bundle}).status, 0);
        testCase.change(bundle);

        std::atomic<bool> assessed{false};
        std::atomic<bool> openedBeforeTheEnd{false};
        std::thread writer([&] {
            // Each open waits for a reader; each reader spctl has gets an empty pipe at once.
            for (;;) {
                // Opening a pipe for writing blocks until someone opens it for reading, so a
                // return from here means that there was a reader.
                const int fd = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
                if (fd >= 0) {
                    ::close(fd);
                }
                // Tells the two kinds of reader apart. Before assessed is set it can only have
                // been spctl, which is noted, and the loop waits for the next one. Afterwards it
                // is taken for the test's own, and the thread ends.
                if (assessed) {
                    return;
                }
                openedBeforeTheEnd = true;
            }
        });
        auto run = assess(trustFile);
        // Has to come before the open below. The other way round, the writer could wake up, find
        // the flag still unset and blame spctl for the test's own reader.
        assessed = true;
        // Without O_NONBLOCK this open would itself wait if the writer were not there yet. The
        // descriptor stays open until after join, so a writer that arrives late still finds a
        // reader.
        const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); // lets the writer go
        writer.join();
        ::close(reader);

        // Read after join, when the thread can no longer change it.
        EXPECT_FALSE(openedBeforeTheEnd) << "spctl opened the pipe";
        EXPECT_EQ(run.status, 3) << run.output;
        EXPECT_NE(run.output.find(testCase.reason), std::string::npos) << run.output;
    }
}

TEST_F(SignedBundle, RejectsKeysTheTrustFileDoesNotName)
{
    const auto otherSecret = root / "other.secret";
    const auto otherPublic = root / "other.public";
    ASSERT_EQ(runTool("codesign", {"--generate-key", otherSecret, otherPublic}).status, 0);

    // The list is made by a function, so that it is written only when its case runs. The bundle
    // keeps its valid signature throughout; only the list differs.
    struct Case {
        const char* name;
        std::function<fs::path()> trustFile;
    };
    const Case cases[] = {
        {"another key", [&] { return trust(otherPublic, "yes", "other.plist"); }},
        {"missing trust file", [&] { return root / "no such trust file.plist"; }},
        {"damaged trust file",
         [&] {
             // The text breaks off after the key, so it can't be read as a property list. Such a
             // list has to count as one that trusts nothing, not as a reason to skip the check.
             writeFile(root / "damaged.plist", "<?xml version=\"1.0\"?><plist><dict><key>Keys</key>");
             return root / "damaged.plist";
         }},
        {"entry with a short key",
         [&] {
             // The list itself is well formed, but its key is 5 bytes long instead of 32.
             writeFile(root / "short.plist",
                       xmlPropertyList(
                           PlistDictionary{{"Keys", PlistArray{PlistDictionary{{"Name", "x"},
                                                                               {"PublicKey", base64Encode("short")},
                                                                               {"Notarized", true}}}}}));
             return root / "short.plist";
         }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto run = assess(testCase.trustFile());
        EXPECT_EQ(run.status, 3) << run.output;
        // The whole output is compared, so these four cases look alike to the caller: spctl does
        // not say whether the list is missing, damaged or just without the key.
        EXPECT_EQ(run.output, bundle.string() + ": rejected\nthe signing key is not trusted\n");
    }
}

TEST_F(SignedBundle, ResigningAfterAChangeIsAcceptedAgain)
{
    const auto trustFile = trust(publicKey, "no");
    writeFile(bundle / "Contents/Resources/new.txt", "new");
    // Shows that the new file really breaks the old seal; without this, the acceptance at the end
    // would prove little.
    ASSERT_EQ(assess(trustFile).status, 3);

    ASSERT_EQ(runTool("codesign", {"--sign", secretKey, bundle}).status, 0);

    EXPECT_EQ(assess(trustFile).status, 0);
}

TEST_F(SignedBundle, TrustingAKeyAgainReplacesItsEntry)
{
    const auto otherSecret = root / "other.secret";
    const auto otherPublic = root / "other.public";
    ASSERT_EQ(runTool("codesign", {"--generate-key", otherSecret, otherPublic}).status, 0);
    const auto file = trust(publicKey, "yes");
    // Writes to the same trust.plist, as no name is given. The second key is there to show that
    // replacing the first entry leaves the others alone.
    trust(otherPublic, "yes");
    trust(publicKey, "no");

    auto list = readPropertyListDictionary(file);
    ASSERT_TRUE(list);
    const auto* keys = list->at("Keys").array();
    ASSERT_TRUE(keys);
    // Three calls for two keys. A third entry would mean that the first key was added again and
    // its old flag might still count.
    ASSERT_EQ(keys->size(), 2u);
    const auto publicText = readFile(publicKey);
    int matches = 0;
    for (const auto& entry : *keys) {
        const auto& fields = *entry.dictionary();
        EXPECT_EQ(*fields.at("Name").string(), "Demo Maker");
        if (*fields.at("PublicKey").string() + "\n" == publicText) {
            ++matches;
            EXPECT_EQ(fields.at("Notarized"), PlistValue(false));
        } else {
            EXPECT_EQ(fields.at("Notarized"), PlistValue(true));
        }
    }
    EXPECT_EQ(matches, 1);
    auto run = assess(file);
    EXPECT_EQ(run.status, 0);
    // This text is not part of the line for a notarized key, where the word Notarized stands
    // between source= and Developer ID, so the search tells the two apart.
    EXPECT_NE(run.output.find("source=Developer ID"), std::string::npos) << run.output;
}

TEST_F(SignedBundle, BadCommandLinesFailWithOneLine)
{
    writeFile(root / "not a trust file", "keep me");
    writeFile(root / "bad key", "not base64!\n");
    // Kept to compare at the end, because several of the commands below name the real key files
    // where a new one would be written or where the wrong kind is used.
    const std::string secretText = readFile(secretKey);
    const std::string publicText = readFile(publicKey);
    fs::create_directories(root / "NoContents.app");
    // The public key given for signing is valid Base64 but holds 32 bytes where a secret key has
    // 64. The flag maybe is neither yes nor no, and the file that is not a trust file must not be
    // replaced by a new list.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"codesign", {}},
        {"codesign", {"--sign", secretKey}},
        {"codesign", {"--sign", (root / "bad key").string(), bundle}},
        {"codesign", {"--sign", publicKey, bundle}},
        {"codesign", {"--sign", secretKey, (root / "missing.app").string()}},
        {"codesign", {"--sign", secretKey, (root / "NoContents.app").string()}},
        {"codesign", {"--trust", publicKey, "Maker", "maybe", (root / "t.plist").string()}},
        {"codesign", {"--trust", (root / "bad key").string(), "Maker", "yes", (root / "t.plist").string()}},
        {"codesign", {"--trust", publicKey, "Maker", "yes", (root / "not a trust file").string()}},
        {"codesign", {"--generate-key", (root / "no folder/secret").string(), (root / "public").string()}},
        // A key file is never overwritten, the secret one least of all.
        {"codesign", {"--generate-key", secretKey, (root / "new public").string()}},
        {"codesign", {"--generate-key", (root / "new secret").string(), publicKey}},
        {"spctl", {"-v", bundle}},
        {"spctl", {"-a"}},
        {"spctl", {"-a", "--frobnicate", bundle}},
    };
    for (const auto& [tool, arguments] : cases) {
        // One case has no arguments at all, so the sizes are checked before the first two are put
        // into the trace.
        SCOPED_TRACE(std::string(tool) + " " + (arguments.empty() ? "" : arguments[0]) + " " +
                     (arguments.size() > 1 ? arguments[1] : ""));
        auto run = runTool(tool, arguments);
        // Status 1 sets a command that could not be carried out apart from the 3 of a rejected
        // bundle.
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(run.output.starts_with(std::string(tool) + ": ")) << run.output;
        EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
    }
    EXPECT_EQ(readFile(root / "not a trust file"), "keep me");
    EXPECT_FALSE(existsAtAll(root / "t.plist"));
    // If either key file exists, neither may be written: a new public key without its secret half,
    // or the reverse, would be a useless leftover.
    EXPECT_FALSE(existsAtAll(root / "new public"));
    EXPECT_FALSE(existsAtAll(root / "new secret"));
    EXPECT_EQ(readFile(secretKey), secretText);
    EXPECT_EQ(readFile(publicKey), publicText);
}

} // namespace
