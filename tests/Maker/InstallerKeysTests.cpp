// The checks of a maker's settings: every value the installer could not read is refused with
// the key's name, every channel is given its address or switched off, and what passes is
// written the way the installer reads it.

#include "Maker/InstallerKeys.h"
#include "Maker/InstallerPictures.h"
#include "Maker/MadeInstaller.h"
#include "Support/Base64.h"

#include "tests/TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Settings that make an installer, every channel set.
std::vector<MakerEntry> completeKeys()
{
    // These values pass the check as they stand, so a test that changes one key can put whatever
    // problem appears down to that key.
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"CFBundleName", "Tally Setup"},
        {"CFBundleIdentifier", "com.example.tally.setup"},
        {"PID", "2001"},
        {"InstallApplicationID", "com.example.tally"},
        {"InstallApplicationName", "Tally"},
        {"DownloadApplicationPackageURL", "https://downloads.example.com/tally/Tally.zip"},
        {"ServiceBaseURL", "https://services.example.com/"},
        {"ReportBaseURL", "https://services.example.com/"},
        {"SideReportBaseURL", "https://services.example.com/side/"},
        {"AnalyticsServerHost", "collector.example.com"},
        {"GATrackerID", "UA-1234-5"},
        {"GoogleAnalyticsBaseURL", "https://www.google-analytics.com/"},
    };
    std::vector<MakerEntry> entries;
    for (const auto& [name, value] : keys) {
        // The third member tells where a setting came from. The checks put it in brackets after
        // the key in their messages, as in "InstallerColour (--set): ...".
        entries.push_back({name, value, "--set"});
    }
    return entries;
}

// Replaces a key instead of adding a second entry for it, so a test never gets its result from a
// key given twice. The list is taken by value, so the caller's entries stay as they were. An empty
// value is still an entry, which the checks treat differently from a key that is not given.
std::vector<MakerEntry> with(std::vector<MakerEntry> entries, const std::string& name, const std::string& value)
{
    std::erase_if(entries, [&](const MakerEntry& entry) { return entry.name == name; });
    entries.push_back({name, value, "--set"});
    return entries;
}

// Leaves the key out altogether. For a channel that is a problem, while the same key with an empty
// value switches the channel off.
std::vector<MakerEntry> without(std::vector<MakerEntry> entries, const std::string& name)
{
    std::erase_if(entries, [&](const MakerEntry& entry) { return entry.name == name; });
    return entries;
}

// The problems that start with the key's name.
std::vector<std::string> problemsOf(const InstallerKeys::Checked& checked, const std::string& key)
{
    std::vector<std::string> found;
    for (const auto& problem : checked.problems) {
        // Both forms occur: "KEY:" when no entry exists to point at, and "KEY (ORIGIN)" when one
        // was refused. The character after the key keeps a longer key with the same beginning from
        // matching, and since only the start is compared, a problem of SideReportBaseURL is not
        // counted for ReportBaseURL.
        if (problem.starts_with(key + ":") || problem.starts_with(key + " (")) {
            found.push_back(problem);
        }
    }
    return found;
}

// An empty list gives an empty text, so comparing the result with "" both demands that there are
// no problems and prints the ones there are when the comparison fails.
std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines) {
        text += line + "\n";
    }
    return text;
}

TEST(InstallerKeys, WritesEveryValueAsTheInstallerReadsIt)
{
    TemporaryDirectory folder;
    writeFile(folder / "ca.pem", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
    auto keys = completeKeys();
    keys = with(keys, "InstallJumpCode", "false");
    keys = with(keys, "AllowedDownloadImmediatelyWhenApplicationLaunch", "true");
    // This address is given in base64 already, while DownloadApplicationPackageURL in the complete
    // keys is plain. The pair shows that both ways of giving an address end in the same form and
    // that nothing is encoded twice.
    keys = with(keys, "SpareDownloadPackageURL", base64Encode("https://downloads.example.com/tally/arm/Tally.zip"));
    // Given without the closing slash on purpose; the check has to add it.
    keys = with(keys, "ServiceBaseURL", "https://services.example.com/runtime");
    keys = with(keys, "SideReportBaseURL", "");
    keys = with(keys, "TrustedCAFile", (folder / "ca.pem").string());
    keys = with(keys, "LaunchSceneCode", "home");
    keys = with(keys, "PrivacyPolicyURL", "");
    auto checked = InstallerKeys::check(keys);
    // Fatal, because the lookups with at() below throw when a refused key never reached the
    // dictionary.
    ASSERT_EQ(joined(checked.problems), "");

    const auto& info = checked.info;
    EXPECT_EQ(info.at("InstallJumpCode"), PlistValue(false)) << "a switch is a boolean";
    EXPECT_EQ(info.at("AllowedDownloadImmediatelyWhenApplicationLaunch"), PlistValue(true));
    // A plain package address is written as its base64 text; one given in base64 stays.
    EXPECT_EQ(info.at("DownloadApplicationPackageURL"),
              PlistValue(base64Encode("https://downloads.example.com/tally/Tally.zip")));
    EXPECT_EQ(info.at("SpareDownloadPackageURL"),
              PlistValue(base64Encode("https://downloads.example.com/tally/arm/Tally.zip")));
    EXPECT_EQ(info.at("ServiceBaseURL"), PlistValue("https://services.example.com/runtime/")) << "a base ends in /";
    EXPECT_EQ(info.at("SideReportBaseURL"), PlistValue("")) << "an empty channel is written: switched off";
    EXPECT_EQ(info.at("GATrackerID"), PlistValue("UA-1234-5"));
    // The property list holds a fixed file name only. The maker's own path is kept apart in
    // certificateAuthority, since it means nothing on the machine where the installer runs.
    EXPECT_EQ(info.at("TrustedCAFile"), PlistValue(InstallerKeys::certificateAuthorityName));
    EXPECT_EQ(checked.certificateAuthority, folder / "ca.pem");
    // An empty value has two meanings: for a channel such as SideReportBaseURL above it is written
    // out as "", for an optional key such as this one the entry disappears.
    EXPECT_FALSE(info.contains("PrivacyPolicyURL")) << "an empty optional key is left out";
    EXPECT_FALSE(info.contains("CustomerServiceURL"));
}

// Each case spoils one key of a complete set and expects a single problem that begins with that
// key and contains the given words. A new rule for a value is best covered by a new row.
TEST(InstallerKeys, RefusesWhatTheInstallerCouldNotReadWithTheKeysName)
{
    TemporaryDirectory folder;
    writeFile(folder / "not-a-certificate.pem", "hello\n");
    struct Case {
        const char* key;
        std::string value;
        const char* says;
    };
    // Some rows look right at first sight: the second base64 package address decodes well but to
    // something that is no address, and port 70000 is a number but lies above 65535, the highest
    // port there is.
    const Case cases[] = {
        {"NoSuchKey", "1", "is no setting of the installer"},
        {"CFBundleExecutable", "Tally", "is the installer's own"},
        {"InstallJumpCode", "yes", "is no boolean (true or false)"},
        {"AllowedDownloadImmediatelyWhenApplicationLaunch", "1", "is no boolean"},
        {"PrivacyPolicyURL", "ftp://example.com/privacy", "is no http or https address"},
        {"BannerJumpURL", "javascript:alert(1)", "is no http or https address"},
        {"ProductPageURL", "www.example.com", "is no http or https address"},
        {"DownloadApplicationPackageURL", "file:///etc/passwd", "nor the base64 of one"},
        {"DownloadApplicationPackageURL", base64Encode("not an address"), "nor the base64 of one"},
        {"ServiceBaseURL", "https://services.example.com/?a=1", "without a query"},
        {"AnalyticsServerHost", "https://collector.example.com", "is no host name"},
        {"AnalyticsServerHost", "collector.example.com:70000", "is no host name"},
        {"AnalyticsServerHost", "collector.example.com/sa", "is no host name"},
        {"CFBundleIdentifier", "../../.ssh", "is no bundle identifier"},
        {"InstallApplicationID", "com/example", "is no bundle identifier"},
        {"InstallApplicationVersion", "1.2-beta", "is no version"},
        {"LaunchSceneCode", "home\",\"x", "holds more than letters"},
        {"PID", "20 01", "holds more than letters"},
        {"CFBundleName", "Tally\nSetup", "control characters"},
        {"CFBundleName", "", "must not be empty"},
        {"TrustedCAFile", (folder / "not-a-certificate.pem").string(), "holds no PEM certificate"},
        {"TrustedCAFile", (folder / "missing.pem").string(), "cannot read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        auto checked = InstallerKeys::check(with(completeKeys(), c.key, c.value));
        // One spoilt value must bring one problem, not also a second one such as "must be given"
        // for the same key. The check is fatal because front() below needs an element.
        ASSERT_EQ(checked.problems.size(), 1u) << joined(checked.problems);
        EXPECT_EQ(problemsOf(checked, c.key).size(), 1u) << joined(checked.problems);
        EXPECT_NE(checked.problems.front().find(c.says), std::string::npos) << checked.problems.front();
    }
}

// A channel has three states: an address, an empty value that switches it off, and not given at
// all. Only the last is refused, so that a maker cannot leave a channel undecided by oversight.
TEST(InstallerKeys, EveryChannelIsGivenItsAddressOrSwitchedOff)
{
    for (const char* channel :
         {"ServiceBaseURL", "ReportBaseURL", "SideReportBaseURL", "AnalyticsServerHost", "GATrackerID"}) {
        SCOPED_TRACE(channel);
        auto missing = InstallerKeys::check(without(completeKeys(), channel));
        // Counts the channel's own problems only, so the test says nothing about whether other
        // keys are complained about as well.
        ASSERT_EQ(problemsOf(missing, channel).size(), 1u) << joined(missing.problems);
        // The message has to show the maker the exact setting that switches the channel off, for
        // example "GATrackerID= switches it off".
        EXPECT_NE(problemsOf(missing, channel).front().find(std::string(channel) + "= switches it off"),
                  std::string::npos);

        auto off = InstallerKeys::check(with(completeKeys(), channel, ""));
        EXPECT_EQ(joined(off.problems), "");
        EXPECT_EQ(off.info.at(channel), PlistValue(""));
    }
    // Everything off at once is an installer too, one that sends nothing but its requests for
    // the package.
    auto keys = completeKeys();
    for (const char* channel :
         {"ServiceBaseURL", "ReportBaseURL", "SideReportBaseURL", "AnalyticsServerHost", "GATrackerID"}) {
        keys = with(keys, channel, "");
    }
    // With the tracker identifier empty, the Google Analytics address is not needed, so leaving it
    // out must not bring a problem.
    auto allOff = InstallerKeys::check(without(keys, "GoogleAnalyticsBaseURL"));
    EXPECT_EQ(joined(allOff.problems), "");
}

TEST(InstallerKeys, GoogleAnalyticsOnNeedsItsAddressAndOffDropsIt)
{
    // The tracker identifier is still set here, so the missing address leaves the channel half
    // configured, and that is refused.
    auto on = InstallerKeys::check(without(completeKeys(), "GoogleAnalyticsBaseURL"));
    ASSERT_EQ(problemsOf(on, "GoogleAnalyticsBaseURL").size(), 1u) << joined(on.problems);

    // The address is still among the entries. It is accepted without complaint but not written, as
    // no hit would use it.
    auto off = InstallerKeys::check(with(completeKeys(), "GATrackerID", ""));
    EXPECT_EQ(joined(off.problems), "");
    EXPECT_FALSE(off.info.contains("GoogleAnalyticsBaseURL"));
}

// Unlike the channels, these keys have no way to be switched off: leaving one out is refused.
TEST(InstallerKeys, TheKeysAProductNeedsMustBeGiven)
{
    for (const char* key : {"CFBundleName", "CFBundleIdentifier", "PID", "InstallApplicationID",
                            "InstallApplicationName", "DownloadApplicationPackageURL"}) {
        SCOPED_TRACE(key);
        auto checked = InstallerKeys::check(without(completeKeys(), key));
        ASSERT_EQ(checked.problems.size(), 1u) << joined(checked.problems);
        // Calling rfind with position 0 tries the start of the text only, so this is a prefix
        // check. The key is followed directly by a colon because there is no entry whose origin
        // could be named.
        EXPECT_EQ(checked.problems.front().rfind(std::string(key) + ": must be given", 0), 0u)
            << checked.problems.front();
    }
}

TEST(InstallerPictures, TakesPngFilesByTheirNamesAndACarouselInItsOrder)
{
    TemporaryDirectory folder;
    // The eight bytes are the signature that opens every PNG file, and what follows is plain text.
    // That the check accepts these files shows that it does not decode the whole picture.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of the picture";
    for (const char* name : {"icon.png", "one.png", "two.png"}) {
        writeFile(folder / name, png);
    }
    writeFile(folder / "photo.jpg", "\xff\xd8\xff\xe0 not a PNG");

    // The carousel is given with two.png before one.png, against the order of the alphabet, so a
    // check that sorted the files would fail here. Entries named Carousel may repeat and add up.
    auto checked = InstallerPictures::check({{"AppIcon", (folder / "icon.png").string(), "--picture"},
                                             {"Carousel", (folder / "two.png").string(), "--picture"},
                                             {"Carousel", (folder / "one.png").string(), "--picture"}});
    EXPECT_EQ(joined(checked.problems), "");
    EXPECT_EQ(checked.pictures, (std::map<std::string, fs::path>{{"AppIcon.png", folder / "icon.png"}}));
    EXPECT_EQ(checked.carousel, (std::vector<fs::path>{folder / "two.png", folder / "one.png"}));

    // An optional list keeps two cases apart: an empty list is a carousel without pictures, and no
    // value at all means the maker said nothing about it.
    auto none = InstallerPictures::check({{"Carousel", "", "--picture"}});
    EXPECT_EQ(joined(none.problems), "");
    EXPECT_EQ(none.carousel, std::vector<fs::path>{}) << "Carousel= is a carousel of no pictures";
    EXPECT_EQ(InstallerPictures::check({}).carousel, std::nullopt) << "no Carousel keeps the template's";

    struct Case {
        MakerEntry entry;
        const char* says;
    };
    // Each entry is checked alone, without the others a full set would have, so a single problem
    // also shows that no picture is required.
    for (const Case& c : {Case{{"Icon", (folder / "icon.png").string(), "--picture"}, "is no picture of the installer"},
                          Case{{"Background", (folder / "photo.jpg").string(), "--picture"}, "is no PNG picture"},
                          Case{{"Loading", (folder / "missing.png").string(), "--picture"}, "cannot read"},
                          Case{{"AppIcon", "", "--picture"}, "needs a picture file"}}) {
        SCOPED_TRACE(c.entry.name);
        auto refused = InstallerPictures::check({c.entry});
        ASSERT_EQ(refused.problems.size(), 1u) << joined(refused.problems);
        EXPECT_TRUE(refused.problems.front().starts_with(c.entry.name + " (--picture): ")) << refused.problems.front();
        EXPECT_NE(refused.problems.front().find(c.says), std::string::npos) << refused.problems.front();
    }
}

// A made installer must trust at least one signing key, and a key file that cannot be used is
// reported with the place it was named in, without losing the usable ones.
TEST(MadeInstaller, TrustsTheGivenPublicKeysAndAtLeastOne)
{
    TemporaryDirectory folder;
    // The public key is 32 bytes and the secret one 64, both in base64 with a line end that
    // reading has to ignore. Filler bytes are enough, as nothing is signed with them.
    writeFile(folder / "tally.public", base64Encode(std::string(32, 'k')) + "\n");
    writeFile(folder / "tally.secret", base64Encode(std::string(64, 's')) + "\n");
    MakerSettings settings;
    settings.keys = completeKeys();

    // No trust entry has been given yet, and the keys are complete, so the lack of a signing key
    // is the only problem.
    auto untrusting = checkMadeInstaller(settings);
    ASSERT_EQ(untrusting.problems.size(), 1u) << joined(untrusting.problems);
    EXPECT_TRUE(untrusting.problems.front().starts_with("--trust: no signing key is trusted"));

    // The second entry names a secret key file by mistake, and its origin is "x:3" instead of an
    // option. The message must carry that origin, so that a maker finds the place to correct.
    settings.trust = {{"", (folder / "tally.public").string(), "--trust"},
                      {"", (folder / "tally.secret").string(), "x:3"}};
    auto made = checkMadeInstaller(settings);
    ASSERT_EQ(made.problems.size(), 1u) << joined(made.problems);
    EXPECT_EQ(made.problems.front(), "--trust (x:3): " + (folder / "tally.secret").string() +
                                         " holds no public key (make-installer --generate-key makes one)");
    // The usable key is kept although its neighbour was refused.
    ASSERT_EQ(made.trustedKeys.size(), 1u);
    // The entry has no name of its own, so the key is named after its file: tally.public gives
    // "tally".
    EXPECT_EQ(made.trustedKeys.front().name, "tally");
    EXPECT_EQ(made.trustedKeys.front().publicKey, std::string(32, 'k'));
    EXPECT_TRUE(made.trustedKeys.front().notarized);
}

} // namespace
