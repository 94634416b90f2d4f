#include "ProductInstaller/DataCollection/GoogleReporter/PIGoogleReporter.h"
#include "ProductInstaller/Platform/UserDefaults.h"

#include <gtest/gtest.h>
#include <regex>

namespace {

TEST(ClientIdentifier, IsAnUpperCaseUuidKeptForTheUser)
{
    UserDefaults defaults("com.example.client");
    defaults.removeObject(PIGoogleReporter::identifierKey);
    std::string first = PIGoogleReporter(defaults).uuid();
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << first;

    UserDefaults nextRun("com.example.client");
    PIGoogleReporter again(nextRun);
    EXPECT_EQ(again.uuid(), first);
    EXPECT_EQ(again.uuid(), first);

    nextRun.removeObject(PIGoogleReporter::identifierKey);
    UserDefaults afterRemoval("com.example.client");
    std::string fresh = PIGoogleReporter(afterRemoval).uuid();
    EXPECT_NE(fresh, first);
    EXPECT_EQ(afterRemoval.stringForKey(PIGoogleReporter::identifierKey), fresh) << "written at once";
}

TEST(EventHit, CarriesOnlyThePartsGiven)
{
    UserDefaults defaults("com.example.events");
    PIGoogleReporter reporter(defaults);
    std::vector<PIGoogleHit> hits;
    reporter.setHitSender([&](const PIGoogleHit& hit) { hits.push_back(hit); });

    reporter.event("Installer_Number", std::nullopt, std::nullopt);
    reporter.event("Crash", "reporter", "");
    reporter.event("Unzip", "切换ditto命令解压", "/Demo.zip", PIGoogleReporter::Parameters{{"Result", "Succeed"}});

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
