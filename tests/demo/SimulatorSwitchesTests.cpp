/*
 * Checks the two ways of changing simulator switches: apply() takes a JSON object holding several
 * changes, and applyAssignment() takes one name=value text as a command line gives it. Both return
 * an empty string on success and a message on refusal. A refused change must leave the object
 * equal to the copy taken beforehand, so no part of it may stay behind. Refusals and assignments
 * are tables of parameters that GoogleTest turns into separate tests, while the plain tests look
 * at the values that were stored.
 */
#include "demo/services/SimulatorSwitches.h"

#include <gtest/gtest.h>

namespace {

TEST(SimulatorSwitches, AreSetFromJsonByName)
{
    SimulatorSwitches switches;
    // 5000000000 is above 4294967295, the largest unsigned 32-bit value, so this fails if the rate
    // limit is narrowed on its way into the field.
    ASSERT_EQ(switches.apply({{"runtime_delay_ms", 250},
                              {"runtime_indented", true},
                              {"runtime_package", "Demo.dmg"},
                              {"package_rate_limit", 5000000000LL},
                              {"package_cut_after", 0}}),
              "");
    EXPECT_EQ(switches.runtimeDelayMs, 250);
    EXPECT_TRUE(switches.runtimeIndented);
    EXPECT_EQ(switches.runtimePackage, "Demo.dmg");
    EXPECT_EQ(switches.packageRateLimit, 5000000000LL);
    EXPECT_EQ(switches.packageCutAfter, 0);

    // The JSON form names every switch and reads back into the same switches.
    SimulatorSwitches copy;
    ASSERT_EQ(copy.apply(switches.toJson()), "");
    EXPECT_EQ(copy, switches);
    // Untouched switches give as many JSON members as changed ones, so toJson() cannot leave out a
    // switch that still has its default.
    EXPECT_EQ(SimulatorSwitches().toJson().size(), switches.toJson().size());
}

struct RefusedChange {
    // Ends the name of the generated test, so GoogleTest needs it unique and free of spaces and
    // punctuation.
    const char* name;
    nlohmann::json changes;
};

class SimulatorSwitchesRefuse : public ::testing::TestWithParam<RefusedChange> {};

TEST_P(SimulatorSwitchesRefuse, AndChangeNothing)
{
    SimulatorSwitches switches;
    const SimulatorSwitches before = switches;
    EXPECT_NE(switches.apply(GetParam().changes), "");
    EXPECT_EQ(switches, before);
}

// UnknownName carries a valid delay beside the bad name, and that delay must be dropped too. 1LL
// << 40 is 1099511627776, a whole number that does not fit 32 bits. 18446744073709551615 is 2^64 -
// 1: turned into a signed 64-bit number it would become -1, which package_cut_after accepts.
INSTANTIATE_TEST_SUITE_P(
    Changes, SimulatorSwitchesRefuse,
    ::testing::Values(RefusedChange{"NotAnObject", nlohmann::json::array({1})},
                      RefusedChange{"UnknownName", {{"runtime_delay_ms", 5}, {"no_such_switch", 1}}},
                      RefusedChange{"TextForANumber", {{"runtime_status", "500"}}},
                      RefusedChange{"NumberForAFlag", {{"package_ranges", 0}}},
                      RefusedChange{"FractionForANumber", {{"runtime_delay_ms", 1.5}}},
                      RefusedChange{"StatusOutOfRange", {{"runtime_status", 99}}},
                      RefusedChange{"NegativeDelay", {{"runtime_delay_ms", -1}}},
                      RefusedChange{"NumberBeyondItsKind", {{"runtime_delay_ms", 1LL << 40}}},
                      RefusedChange{"CutBelowNever", {{"package_cut_after", -2}}},
                      RefusedChange{"CutBeyondEveryLength", {{"package_cut_after", 18446744073709551615ULL}}},
                      RefusedChange{"StallBelowNever", {{"package_stall_after", -2}}},
                      RefusedChange{"NegativeStall", {{"package_stall_ms", -1}}},
                      RefusedChange{"NegativeShortening", {{"package_short_by", -1}}},
                      RefusedChange{"NegativeShortCount", {{"package_short_count", -1}}},
                      RefusedChange{"PackageInAnotherFolder", {{"runtime_package", "../ca.pem"}}},
                      RefusedChange{"HiddenPackage", {{"runtime_package", ".Demo.zip"}}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct Assignment {
    const char* text;
    bool accepted;
};

class SimulatorSwitchAssignment : public ::testing::TestWithParam<Assignment> {};

TEST_P(SimulatorSwitchAssignment, IsReadByTheKindOfTheSwitch)
{
    SimulatorSwitches switches;
    const SimulatorSwitches before = switches;
    const bool accepted = switches.applyAssignment(GetParam().text).empty();
    EXPECT_EQ(accepted, GetParam().accepted) << GetParam().text;
    if (!accepted) {
        EXPECT_EQ(switches, before);
    }
}

// An empty value is valid text but no number, so "runtime_body=" passes and "runtime_status=" does
// not. In "5o3" the middle character is a letter: reading must not stop at the 5 and accept it.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, SimulatorSwitchAssignment,
    ::testing::Values(Assignment{"runtime_status=503", true}, Assignment{"package_ranges=false", true},
                      Assignment{"package_ranges=yes", true}, Assignment{"runtime_body=<r a=\"1=2\"/>", true},
                      Assignment{"runtime_body=", true}, Assignment{"runtime_status=5o3", false},
                      Assignment{"runtime_status=", false}, Assignment{"package_ranges=maybe", false},
                      Assignment{"runtime_status", false}, Assignment{"nothing=1", false}));

TEST(SimulatorSwitchAssignment, TakesTextAsItStands)
{
    SimulatorSwitches switches;
    // Only the first = separates name from value; the second one and the quotes belong to the
    // text.
    ASSERT_EQ(switches.applyAssignment("runtime_body=<r a=\"1=2\"/>"), "");
    EXPECT_EQ(switches.runtimeBody, "<r a=\"1=2\"/>");
    ASSERT_EQ(switches.applyAssignment("package_cut_after=-1"), "");
    EXPECT_EQ(switches.packageCutAfter, -1);
}

} // namespace
