/*
 * Checks the limits that ExpansionBudget sets on unpacking an archive: a byte allowance derived
 * from the archive's size and a fixed number of entries.
 */
#include "Support/ExpansionBudget.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

constexpr std::uint64_t MiB = std::uint64_t(1) << 20;
constexpr std::uint64_t GiB = std::uint64_t(1) << 30;

TEST(ExpansionBudget, AllowsAHundredTimesTheArchiveBetweenAFloorAndACeiling)
{
    struct Case {
        std::uint64_t archiveBytes;
        std::uint64_t allowed;
    };
    // 1 MiB times 100 is below the 256 MiB floor, 80 MiB gives 8000 MiB, just under the ceiling of
    // 8192, and 100 MiB would pass it. The largest size would overflow a plain multiplication by
    // 100.
    for (const Case& c :
         {Case{0, 256 * MiB}, Case{1 * MiB, 256 * MiB}, Case{10 * MiB, 1000 * MiB}, Case{80 * MiB, 8000 * MiB},
          Case{100 * MiB, 8 * GiB}, Case{std::numeric_limits<std::uint64_t>::max(), 8 * GiB}}) {
        EXPECT_EQ(ExpansionBudget(c.archiveBytes).allowedBytes(), c.allowed) << c.archiveBytes;
    }
}

TEST(ExpansionBudget, RefusesPastTheBytesOrTheEntriesAndStaysRefused)
{
    ExpansionBudget bytes(1 * MiB);
    // 200 and 56 MiB use up the 256 MiB floor exactly, which is still allowed; one more byte is
    // not, and from then on entries are refused too.
    EXPECT_TRUE(bytes.addBytes(200 * MiB));
    EXPECT_TRUE(bytes.addBytes(56 * MiB));
    EXPECT_FALSE(bytes.exceeded());
    EXPECT_FALSE(bytes.addBytes(1));
    EXPECT_EQ(bytes.refusal(), "the archive expands to more than 268435456 bytes");
    EXPECT_FALSE(bytes.addEntries());
    EXPECT_TRUE(bytes.exceeded());

    ExpansionBudget entries(1 * GiB);
    EXPECT_TRUE(entries.addEntries(ExpansionBudget::maximumEntries));
    EXPECT_FALSE(entries.addEntries());
    EXPECT_EQ(entries.refusal(), "the archive holds more than 500000 entries");

    // Announced sizes near the top of the range neither wrap around nor pass.
    ExpansionBudget huge(1 * GiB);
    EXPECT_FALSE(huge.addBytes(std::numeric_limits<std::uint64_t>::max()));
    EXPECT_FALSE(huge.addBytes(std::numeric_limits<std::uint64_t>::max()));
    EXPECT_TRUE(huge.exceeded());
}

} // namespace
