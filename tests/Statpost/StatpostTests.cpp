/*
 * Runs the Statpost program as a child process and judges it by its exit status and by the
 * requests a local HTTP server recorded. The fixture starts that server, and each run installs the
 * tool into a bundle that carries the server's address. The last test starts no process and checks
 * the request that statpostRequest builds.
 */
#include "Statpost/Statpost.h"

#include "ProductInstaller/Platform/ChildProcess.h"
#include "tests/TestSupport/LocalHttpServer.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/TestSupport/TestBundle.h"

#include <gtest/gtest.h>

namespace {

// The tool as the installer ships it: inside a bundle whose Info.plist names the service.
class StatpostTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.server().Post("/rest/v2/downloader/track", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("ok", "text/plain");
        });
        server.start();
    }

    // The tool takes the service address from the bundle around it and not from an argument, so
    // another address means another install.
    std::filesystem::path installTool(const std::string& serviceBase)
    {
        auto bundle = makeTestBundle(folder / "Installer.app", {{"ServiceBaseURL", serviceBase}});
        copyUploadToolInto(bundle);
        return bundle.resourcesPath() / "Statpost";
    }

    int run(const std::vector<std::string>& arguments)
    {
        auto result = runProcess(installTool(server.baseURL()), arguments);
        // -100 stands for a process that gave no result. The tests expect 0 or 1, so it fails
        // them.
        return result ? result->exitStatus : -100;
    }

    TemporaryDirectory folder;
    LocalHttpServer server;
};

TEST_F(StatpostTool, ABadCommandLineSendsNothingAndExitsWithOne)
{
    // In turn: no arguments, no identifier, an empty identifier, and one that is not UTF-8.
    EXPECT_EQ(run({}), 1);
    EXPECT_EQ(run({"<report/>"}), 1);
    EXPECT_EQ(run({"<report/>", ""}), 1);
    EXPECT_EQ(run({"<report/>", "\xff\xfe"}), 1);
    EXPECT_TRUE(server.received().empty());
}

TEST_F(StatpostTool, PostsTheReportWithTheClientIdentifierInBraces)
{
    const std::string report = "<?xml version=\"1.0\"?><root><product_name>演示</product_name></root>";
    EXPECT_EQ(run({report, "0A1B2C3D-0000-4000-8000-00000000000F", "ignored"}), 0);
    auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].path, "/rest/v2/downloader/track");
    EXPECT_EQ(received[0].query, "client_sign=%7B0A1B2C3D-0000-4000-8000-00000000000F%7D");
    EXPECT_EQ(received[0].body, report);
    EXPECT_EQ(received[0].headers.count("Expect"), 0u);
}

TEST_F(StatpostTool, AnEmptyReportIsPostedEmpty)
{
    // An empty report counts as given, while an empty identifier is a bad command line.
    EXPECT_EQ(run({"", "ID"}), 0);
    auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].body, "");
}

TEST_F(StatpostTool, AFailedRequestStillEndsWithZero)
{
    // A port with no server behind it.
    LocalHttpServer closed;
    closed.start();
    std::string unreachable = closed.baseURL();
    closed.stop();
    auto result = runProcess(installTool(unreachable), {"<report/>", "ID"});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitStatus, 0);
}

TEST(StatpostRequest, EncodesTheWholeAddress)
{
    // The identifier becomes {a b{c}} before encoding, so its own braces and the added ones are
    // all escaped.
    auto request = statpostRequest({"body", "a b{c}"}, "https://api.example.com", std::nullopt);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->url, "https://api.example.com/rest/v2/downloader/track?client_sign=%7Ba%20b%7Bc%7D%7D");
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->body, "body");
    // 0xC3 opens a two-byte UTF-8 sequence that 0x28 cannot continue.
    auto notUtf8 = statpostRequest({"\xc3\x28", "ID"}, "https://api.example.com/", std::nullopt);
    ASSERT_TRUE(notUtf8);
    EXPECT_EQ(notUtf8->body, std::nullopt) << "a report that is no UTF-8 travels as no body";
}

} // namespace
