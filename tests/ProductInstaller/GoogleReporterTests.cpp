/*
 * Checks the identifier that stands for a user in the analytics and the parameters that an event
 * hit carries. ClientIdentifier reads its value from the UserDefaults it is given, or makes and
 * stores a new one, and PIGoogleReporter is built on top of it. A hit sender set on the reporter
 * collects the hits in a vector, where the tests can look at them.
 */
#include "ProductInstaller/Platform/UserDefaults.h"
#include "ProductInstaller/Telemetry/ClientIdentifier.h"
#include "ProductInstaller/Telemetry/GoogleReporter/PIGoogleReporter.h"
#include "tests/TestSupport/LogCapture.h"

#include <gtest/gtest.h>
#include <regex>

namespace {

TEST(ClientIdentifier, IsAnUpperCaseUuidKeptForTheUser)
{
    UserDefaults defaults("com.example.client");
    // Defaults outlive a run of the tests, so a value left by an earlier run has to go before a
    // new identifier can be expected.
    defaults.removeObject(ClientIdentifier::defaultsKey);
    LogCapture log;
    std::string first = ClientIdentifier(defaults).value();
    // The fixed 4 and the [89AB] after it are the version and variant digits of a random UUID.
    // Lower-case letters would not match.
    EXPECT_TRUE(
        std::regex_match(first, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << first;
    EXPECT_TRUE(log.lines().empty()) << "a new identifier is not announced unless asked";

    // A second UserDefaults on the same domain plays the next start of the program. The
    // announcement is asked for here, yet the log stays empty because the value was found and not
    // made.
    UserDefaults nextRun("com.example.client");
    ClientIdentifier again(nextRun, true);
    EXPECT_EQ(again.value(), first);
    EXPECT_EQ(again.value(), first);
    EXPECT_TRUE(log.lines().empty()) << "a kept identifier is no new one";

    // Once the stored value is gone, a different one is made, stored and, as asked, logged in a
    // single line.
    nextRun.removeObject(ClientIdentifier::defaultsKey);
    UserDefaults afterRemoval("com.example.client");
    std::string fresh = ClientIdentifier(afterRemoval, true).value();
    EXPECT_NE(fresh, first);
    EXPECT_EQ(afterRemoval.stringForKey(ClientIdentifier::defaultsKey), fresh) << "written at once";
    EXPECT_EQ(log.lines(), std::vector<std::string>{"New GA user with identifier: " + fresh});
}

TEST(EventHit, CarriesOnlyThePartsGiven)
{
    UserDefaults defaults("com.example.events");
    ClientIdentifier identifier(defaults);
    PIGoogleReporter reporter(identifier, Bundle());
    std::vector<PIGoogleHit> hits;
    reporter.setHitSender([&](const PIGoogleHit& hit) { hits.push_back(hit); });

    // An absent part and an empty one differ: std::nullopt leaves the key out, so the first hit
    // has only "ec", while "" in the second is sent as an empty "el". Extra parameters join the
    // same map under their own names.
    reporter.event("Installer_Number", std::nullopt, std::nullopt);
    reporter.event("Crash", "reporter", "");
    reporter.event("Unzip", "切换ditto命令解压", "/Demo.zip", PIGoogleReporter::Parameters{{"Result", "Succeed"}});

    // An ASSERT is needed, because the lines below index into the vector.
    ASSERT_EQ(hits.size(), 3u);
    using Map = std::map<std::string, std::string>;
    EXPECT_EQ(hits[0].parameters, (Map{{"ec", "Installer_Number"}}));
    EXPECT_EQ(hits[1].parameters, (Map{{"ec", "Crash"}, {"ea", "reporter"}, {"el", ""}}));
    EXPECT_EQ(hits[2].parameters,
              (Map{{"ec", "Unzip"}, {"ea", "切换ditto命令解压"}, {"el", "/Demo.zip"}, {"Result", "Succeed"}}));
    for (const auto& hit : hits) {
        EXPECT_EQ(hit.hitType, "event");
    }
}

} // namespace
