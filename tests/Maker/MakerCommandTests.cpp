// What make-installer takes from its command line and its configuration file, before any of
// it is checked: where each setting came from, files named relative to the file that names
// them, and the command line laid over the file.

#include "Maker/MakerCommandLine.h"
#include "Maker/MakerConfigFile.h"

#include "tests/TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Flattens each entry to "name=value @origin", so that one vector comparison checks names, values,
// origins and order together. An entry with an empty name, as the trust entries have, comes out
// starting with "=".
std::vector<std::string> described(const std::vector<MakerEntry>& entries)
{
    std::vector<std::string> lines;
    for (const auto& entry : entries) {
        lines.push_back(entry.name + "=" + entry.value + " @" + entry.origin);
    }
    return lines;
}

TEST(MakerConfigFile, ReadsKeysPicturesAndTrustedKeysWithTheirLines)
{
    TemporaryDirectory folder;
    // The file lies one folder below the temporary one, so a path resolved against the file's own
    // folder cannot be mistaken for one resolved against the temporary folder.
    const fs::path file = folder / "config/tally.conf";
    writeFile(file, "# Tally's installer\n"
                    "\n"
                    "  CFBundleName =  Tally Setup  \n"
                    "GATrackerID =\n"
                    "ProductPageURL = https://tally.example.com/#download\n"
                    "TrustedCAFile = tls/ca.pem\n"
                    "trust = keys/tally.public\n"
                    "trust = /keys/release.public\n"
                    "[pictures]\n"
                    "   # the welcome face\n"
                    "Background = art/welcome.png\n"
                    "Carousel = art/one.png\n"
                    "Carousel = art/two.png\n"
                    "[settings]\n"
                    "PID = 2001\r\n");
    const auto config = readMakerConfigFile(file);
    ASSERT_EQ(config.problems, std::vector<std::string>{});
    const std::string origin = file.string() + ":";
    const std::string here = (folder / "config").string() + "/";
    EXPECT_EQ(described(config.settings.keys),
              (std::vector<std::string>{"CFBundleName=Tally Setup @" + origin + "3", "GATrackerID= @" + origin + "4",
                                        "ProductPageURL=https://tally.example.com/#download @" + origin + "5",
                                        "TrustedCAFile=" + here + "tls/ca.pem @" + origin + "6",
                                        "PID=2001 @" + origin + "15"}));
    // Trust lines go to a list of their own and may repeat. The relative path is joined to the
    // configuration file's folder; the absolute one is left alone.
    EXPECT_EQ(described(config.settings.trust),
              (std::vector<std::string>{"=" + here + "keys/tally.public @" + origin + "7",
                                        "=/keys/release.public @" + origin + "8"}));
    // Carousel may be given more than once, and its pictures keep the order of the file.
    EXPECT_EQ(described(config.settings.pictures),
              (std::vector<std::string>{"Background=" + here + "art/welcome.png @" + origin + "11",
                                        "Carousel=" + here + "art/one.png @" + origin + "12",
                                        "Carousel=" + here + "art/two.png @" + origin + "13"}));
}

TEST(MakerConfigFile, RefusesLinesItCannotReadAndKeysGivenTwice)
{
    TemporaryDirectory folder;
    const fs::path file = folder / "tally.conf";
    writeFile(file, "CFBundleName = Tally\n"
                    "CFBundleName = Tally Setup\n"
                    "Install the product\n"
                    "= no name\n"
                    "[colours]\n"
                    "[pictures]\n"
                    "AppIcon = a.png\n"
                    "AppIcon = b.png\n");
    const auto config = readMakerConfigFile(file);
    const std::string at = file.string() + ":";
    EXPECT_EQ(config.problems,
              (std::vector<std::string>{
                  at + "2: CFBundleName is given twice",
                  at + "3: \"Install the product\" is neither NAME = VALUE, a comment, [settings] nor [pictures]",
                  at + "4: \"= no name\" is neither NAME = VALUE, a comment, [settings] nor [pictures]",
                  at + "5: \"[colours]\" is neither NAME = VALUE, a comment, [settings] nor [pictures]",
                  at + "8: the picture AppIcon is given twice"}));
    // A file that cannot be read comes back as a problem like the others, but with no line number
    // after its path.
    EXPECT_EQ(readMakerConfigFile(folder / "missing.conf").problems,
              std::vector<std::string>{(folder / "missing.conf").string() + ": cannot read the configuration file"});
}

TEST(MakerCommandLine, TakesTheThreeCommandsAndTheSettingsInOrder)
{
    auto keys = parseMakerCommandLine({"--generate-key", "a.secret", "a.public"});
    EXPECT_EQ(keys.problem, "");
    EXPECT_EQ(keys.kind, MakerCommand::Kind::GenerateKey);
    EXPECT_EQ(keys.operands, (std::vector<std::string>{"a.secret", "a.public"}));
    EXPECT_EQ(parseMakerCommandLine({"--sign", "a.secret", "Tally.app"}).kind, MakerCommand::Kind::Sign);
    // No arguments at all mean help, not a complaint about the missing --output.
    EXPECT_EQ(parseMakerCommandLine({}).kind, MakerCommand::Kind::Help);

    // Options of different kinds are interleaved on purpose: each kind must be gathered into its
    // own list in the order given. The first value holds a second "=", and only the first one may
    // split name from value.
    auto make = parseMakerCommandLine({"--config", "tally.conf", "--set", "ProductPageURL=https://x.example/?a=b",
                                       "--output", "Tally.run", "--trust", "a.public", "--picture", "Carousel=1.png",
                                       "--picture", "Carousel=2.png", "--set", "GATrackerID=", "--trust", "b.public"});
    ASSERT_EQ(make.problem, "");
    EXPECT_EQ(make.kind, MakerCommand::Kind::Make);
    EXPECT_EQ(make.output, "Tally.run");
    EXPECT_EQ(make.config, "tally.conf");
    // The origin of a command-line entry is the option that gave it. "GATrackerID=" is accepted
    // with an empty value.
    EXPECT_EQ(described(make.settings.keys),
              (std::vector<std::string>{"ProductPageURL=https://x.example/?a=b @--set", "GATrackerID= @--set"}));
    // The paths stay as typed, unlike those of the configuration file, which are joined to its
    // folder.
    EXPECT_EQ(described(make.settings.pictures),
              (std::vector<std::string>{"Carousel=1.png @--picture", "Carousel=2.png @--picture"}));
    EXPECT_EQ(described(make.settings.trust), (std::vector<std::string>{"=a.public @--trust", "=b.public @--trust"}));
}

TEST(MakerCommandLine, RefusesWhatItDoesNotUnderstand)
{
    // Each case pairs arguments with a part of the message expected. The option cases after the
    // first begin with a valid --output, so that its absence cannot be the problem reported.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--set", "PID=1"}, "--output FILE.run is missing"},
        {{"--output", "a.run", "--output", "b.run"}, "--output is given once"},
        {{"--output", "a.run", "--config", "a", "--config", "b"}, "--config is given once"},
        {{"--output", "a.run", "--set", "PID"}, "--set takes NAME=VALUE"},
        {{"--output", "a.run", "--set", "=1"}, "--set takes NAME=VALUE"},
        {{"--output", "a.run", "--set", "PID=1", "--set", "PID=2"}, "PID is given twice"},
        {{"--output", "a.run", "--picture", "AppIcon=a.png", "--picture", "AppIcon=b.png"}, "AppIcon is given twice"},
        {{"--output", "a.run", "--trust"}, "--trust needs a value"},
        {{"--output", "a.run", "--frobnicate", "x"}, "\"--frobnicate\" is no option"},
        {{"--generate-key", "only-one"}, "--generate-key takes two files"},
        {{"--sign", "a", "b", "c"}, "--sign takes two files"},
        {{"--help", "me"}, "--help takes nothing more"},
    };
    for (const auto& [arguments, says] : cases) {
        // Both front() and back() need a list that is not empty, so a case without arguments
        // cannot be added here.
        SCOPED_TRACE(arguments.front() + " " + arguments.back());
        const auto command = parseMakerCommandLine(arguments);
        // An accepted command line leaves the problem empty, where the search finds nothing, so a
        // case that wrongly parses fails too.
        EXPECT_NE(command.problem.find(says), std::string::npos) << command.problem;
    }
}

TEST(MakerSettings, TheCommandLineIsLaidOverTheConfigurationFile)
{
    MakerSettings file;
    file.keys = {{"PID", "1", "f:1"}, {"CFBundleName", "Tally", "f:2"}};
    file.pictures = {{"Carousel", "a.png", "f:3"}, {"Carousel", "b.png", "f:4"}, {"AppIcon", "i.png", "f:5"}};
    file.trust = {{"", "a.public", "f:6"}};
    MakerSettings line;
    line.keys = {{"PID", "2", "--set"}};
    line.pictures = {{"Carousel", "c.png", "--picture"}};
    line.trust = {{"", "b.public", "--trust"}};
    file.layOver(line);
    // The file's PID is removed and the command line's is appended, which is why CFBundleName now
    // comes first.
    EXPECT_EQ(described(file.keys), (std::vector<std::string>{"CFBundleName=Tally @f:2", "PID=2 @--set"}));
    // Replacement goes by name, not entry by entry: one Carousel on the command line removes both
    // a.png and b.png, while AppIcon, which it does not name, stays.
    EXPECT_EQ(described(file.pictures), (std::vector<std::string>{"AppIcon=i.png @f:5", "Carousel=c.png @--picture"}))
        << "the command line's carousel takes the place of the file's";
    // Trust entries add up instead. Their names are all empty, so replacing by name would have
    // thrown a.public away.
    EXPECT_EQ(described(file.trust), (std::vector<std::string>{"=a.public @f:6", "=b.public @--trust"}));
}

} // namespace
