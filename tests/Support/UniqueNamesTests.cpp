#include "Support/UniqueNames.h"

#include "tests/TestSupport/LogCapture.h"
#include "tests/TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace {

struct UniqueNameCase {
    std::vector<std::string> existing;
    std::string name;
    std::string expected;
};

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

INSTANTIATE_TEST_SUITE_P(
    Names, UniqueFileName,
    ::testing::Values(UniqueNameCase{{}, "report.zip", "report.zip"},
                      UniqueNameCase{{"report.zip", "report (1).zip"}, "report.zip", "report (2).zip"},
                      UniqueNameCase{{"setup.zip"}, "setup.zip", "setup (1).zip"},
                      UniqueNameCase{{"Payload"}, "Payload", "Payload (1)"},
                      UniqueNameCase{{"Demo.tar.gz"}, "Demo.tar.gz", "Demo.tar (1).gz"},
                      UniqueNameCase{{".hidden"}, ".hidden", ".hidden (1)"}));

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
}

TEST(UniqueDirectory, AFailedCreationIsLoggedWithTheOperationName)
{
    TemporaryDirectory folder;
    LogCapture log;
    EXPECT_FALSE(createUniqueDirectory(std::string(300, 'n'), folder.path()));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].starts_with("createUniqueDirectory:directory:: ")) << log.lines()[0];
}

} // namespace
