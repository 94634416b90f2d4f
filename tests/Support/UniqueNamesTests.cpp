/*
 * Checks how a free name is found in a folder: the wanted name if nothing has it, else the name
 * with a counter, " (1)" and upwards. generateUniqueURL returns a path and creates nothing, so
 * asking twice may give the same answer; createUniqueDirectory also makes the folder, so a second
 * call moves on to the next number. Both give nothing for an empty name or a folder that is
 * missing or is a file.
 */
#include "Support/UniqueNames.h"

#include "tests/TestSupport/LogCapture.h"
#include "tests/TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace {

// std::string(n, c) can repeat a single byte, not a character of several bytes.
std::string repeated(const std::string& piece, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// Three bytes in UTF-8.
const std::string han = "\xE5\xAE\x89";

struct UniqueNameCase {
    // Files put in the folder before the name is asked for.
    std::vector<std::string> existing;
    std::string name;
    std::string expected;
};

// GoogleTest finds this by argument type and uses it to print a case; it must stay in the
// namespace of UniqueNameCase.
void PrintTo(const UniqueNameCase& c, std::ostream* out)
{
    *out << c.name << " -> " << c.expected;
}

class UniqueFileName : public ::testing::TestWithParam<UniqueNameCase> {};

TEST_P(UniqueFileName, TakesTheFirstFreeCounter)
{
    TemporaryDirectory folder;
    for (const auto& name : GetParam().existing) {
        writeFile(folder / name, "x");
    }
    auto unique = generateUniqueURL(GetParam().name, folder.path());
    ASSERT_TRUE(unique);
    EXPECT_EQ(*unique, folder / GetParam().expected);
    EXPECT_FALSE(std::filesystem::exists(*unique)) << "nothing is created";
}

// The counter goes before the last extension; a leading dot starts none. Sizes in bytes: 251 + 4
// is 255, so " (1)" takes four from the stem, leaving 247. With three-byte characters, 2 + 81 x 3
// = 245 fits in 247, but 82 of them make 248. The 251-byte extension of the last case would leave
// the stem no room beside the counter, so the whole name is cut to 251 instead.
INSTANTIATE_TEST_SUITE_P(
    Names, UniqueFileName,
    ::testing::Values(UniqueNameCase{{}, "report.zip", "report.zip"},
                      UniqueNameCase{{"report.zip", "report (1).zip"}, "report.zip", "report (2).zip"},
                      UniqueNameCase{{"setup.zip"}, "setup.zip", "setup (1).zip"},
                      UniqueNameCase{{"Payload"}, "Payload", "Payload (1)"},
                      UniqueNameCase{{"Demo.tar.gz"}, "Demo.tar.gz", "Demo.tar (1).gz"},
                      UniqueNameCase{{".hidden"}, ".hidden", ".hidden (1)"},
                      // At the longest a name may be (255 bytes), the stem is shortened to fit
                      // the counter, never inside a UTF-8 character.
                      UniqueNameCase{{std::string(251, 'a') + ".zip"},
                                     std::string(251, 'a') + ".zip",
                                     std::string(247, 'a') + " (1).zip"},
                      UniqueNameCase{{"ab" + repeated(han, 83) + ".zip"},
                                     "ab" + repeated(han, 83) + ".zip",
                                     "ab" + repeated(han, 81) + " (1).zip"},
                      UniqueNameCase{{std::string(255, 'n'), std::string(251, 'n') + " (1)"},
                                     std::string(255, 'n'),
                                     std::string(251, 'n') + " (2)"},
                      UniqueNameCase{{"x." + std::string(250, 'e')},
                                     "x." + std::string(250, 'e'),
                                     ("x." + std::string(250, 'e')).substr(0, 251) + " (1)"}));

TEST(UniqueNames, NeedANameAndAnExistingFolder)
{
    TemporaryDirectory folder;
    writeFile(folder / "file", "x");
    EXPECT_FALSE(generateUniqueURL("", folder.path()));
    EXPECT_FALSE(generateUniqueURL("a.zip", folder / "missing"));
    EXPECT_FALSE(generateUniqueURL("a.zip", folder / "file"));
    EXPECT_FALSE(createUniqueDirectory("", folder.path()));
    EXPECT_FALSE(createUniqueDirectory("Data", folder / "missing"));
    EXPECT_FALSE(createUniqueDirectory("Data", folder / "file"));
}

TEST(UniqueNames, ADanglingLinkCountsAsTaken)
{
    TemporaryDirectory folder;
    // exists() follows links and would report this one as absent, so a check by it alone would
    // hand out the taken name.
    std::filesystem::create_symlink(folder / "nowhere", folder / "setup.zip");
    EXPECT_EQ(*generateUniqueURL("setup.zip", folder.path()), folder / "setup (1).zip");
}

TEST(UniqueDirectory, CreatesDataThenDataOne)
{
    TemporaryDirectory folder;
    auto first = createUniqueDirectory("Data", folder.path());
    auto second = createUniqueDirectory("Data", folder.path());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, folder / "Data");
    EXPECT_EQ(*second, folder / "Data (1)");
    EXPECT_TRUE(std::filesystem::is_directory(*second));
    // A folder name with an extension loses it in the numbered candidates.
    std::filesystem::create_directory(folder / "Demo.app");
    EXPECT_EQ(*createUniqueDirectory("Demo.app", folder.path()), folder / "Demo (1)");
    // A name of the longest length makes room for the counter.
    const std::string longest = "c" + repeated(han, 84) + "d";
    // The name has 1 + 84 x 3 + 1 = 254 bytes and fits as it is. The second call needs four more,
    // so the stem may have 251: 1 + 83 x 3 = 250 fits, one more character does not.
    ASSERT_TRUE(createUniqueDirectory(longest, folder.path()));
    EXPECT_EQ(*createUniqueDirectory(longest, folder.path()), folder / ("c" + repeated(han, 83) + " (1)"));
}

TEST(UniqueDirectory, AFailedCreationIsLoggedWithTheOperationName)
{
    TemporaryDirectory folder;
    LogCapture log;
    // A name of 300 bytes is over the limit before any counter is added, and the system refuses
    // it.
    EXPECT_FALSE(createUniqueDirectory(std::string(300, 'n'), folder.path()));
    // Stops the test before lines()[0] is read from an empty log.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].starts_with("createUniqueDirectory:directory:: ")) << log.lines()[0];
}

} // namespace
