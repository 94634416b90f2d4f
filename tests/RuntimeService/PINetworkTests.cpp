/*
 * Drives the runtime service client against a local simulator and checks the requests it sends,
 * the addresses it reads from the XML answers and the lines it logs. The fixture starts the
 * simulator and builds a bundle that points to it; tests then change the simulator's switches,
 * create a client and wait for its handler. An answer reaches a test in two ways, as the handler's
 * argument and as the client's stored download and jump addresses. These two can differ after an
 * unusable answer, so many tests check both.
 */
#include "ProductInstaller/RuntimeService/PINetwork.h"

#include "demo/services/ServicesSimulator.h"
#include "tests/TestSupport/LogCapture.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/TestSupport/TestBundle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <regex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Returned by the client's identifier callback and expected again in the query and in the jump
// address.
const std::string clientIdentifier = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";

// What one handler call delivered.
struct Delivery {
    // Empty when the request gave no usable address.
    std::optional<URL> url;
    std::thread::id thread;
};

// The runtime service client against the services simulator on 127.0.0.1.
class RuntimeServiceClient : public ::testing::Test {
protected:
    // The simulator must run before the bundle is made, because the bundle carries its base URL.
    // That URL ends in a slash, which is why the tests append paths such as "packages/Demo.zip"
    // directly. The other values come back as request and jump parameters: PID, for instance, as
    // product_id and as m_nProductID.
    void SetUp() override
    {
        SimulatorOptions options;
        options.folder = folder / "services";
        simulator = std::make_unique<ServicesSimulator>(options);
        ASSERT_EQ(simulator->start(), "");
        bundle = makeTestBundle(folder / "Installer.app", {{"ServiceBaseURL", simulator->baseURL()},
                                                           {"PID", "1001"},
                                                           {"VazVersion", "2.5.0+beta"},
                                                           {"InstallApplicationVersion", "1.0.0"},
                                                           {"LaunchSceneCode", "home"}});
    }

    // The machine type and the identifier are passed in as callbacks, so a test can act as either
    // machine type whatever it runs on. Type 0 asks for mac_x86 and type 1 for mac_arm.
    std::unique_ptr<PINetwork> makeClient(int hardwareType = 0)
    {
        return std::make_unique<PINetwork>(
            PINetwork::Environment{bundle, [hardwareType] { return hardwareType; }, [] { return clientIdentifier; }});
    }

    // Changes are applied to the simulator's current switches, not to fresh ones, so a second call
    // in a test builds on the first.
    void setSwitches(const nlohmann::json& changes)
    {
        auto switches = simulator->switches();
        ASSERT_EQ(switches.apply(changes), "");
        simulator->setSwitches(switches);
    }

    // Starts a request and waits for its handler.
    static Delivery await(PINetwork& client, bool installJump)
    {
        // The promise is shared with the handler, since a promise cannot be copied while the
        // handler can. It also stays alive if the answer comes after this function has given up
        // waiting.
        auto promise = std::make_shared<std::promise<Delivery>>();
        auto future = promise->get_future();
        auto handler = [promise](std::optional<URL> url) {
            promise->set_value(Delivery{std::move(url), std::this_thread::get_id()});
        };
        if (installJump) {
            client.requestInstallJumpAddress(handler);
        } else {
            client.requestProductDownloadAddress(handler);
        }
        // Without the limit, a handler that is never called would hang the whole run in get(). The
        // empty Delivery lets the caller's own checks go on and fail.
        if (future.wait_for(30s) != std::future_status::ready) {
            ADD_FAILURE() << "the handler was not called";
            return {};
        }
        return future.get();
    }

    // Turns an address into an optional text, so one EXPECT_EQ can compare it with a string or
    // with nullopt without dereferencing an empty optional.
    static std::optional<std::string> text(const std::optional<URL>& url)
    {
        return url ? std::optional<std::string>(url->absoluteString()) : std::nullopt;
    }

    // Picks the runtime service's requests out of everything the simulator recorded, in the
    // recorded order.
    std::vector<nlohmann::json> runtimeRequests() const
    {
        std::vector<nlohmann::json> found;
        for (const auto& entry : simulator->requests()) {
            if (entry["path"] == "/rest/v2/downloader/runtime/") {
                found.push_back(entry);
            }
        }
        return found;
    }

    // Declared first and so destroyed last: the simulator, whose folder lies inside, is gone
    // before the directory is.
    TemporaryDirectory folder;
    std::unique_ptr<ServicesSimulator> simulator;
    Bundle bundle;
};

struct MachineCase {
    int hardwareType;
    const char* platform;
    const char* packagePath;
};

void PrintTo(const MachineCase& machine, std::ostream* stream)
{
    *stream << machine.platform;
}

// Adds the parameter in a derived class, because a fixture that is itself parameterised could not
// be used with TEST_F, as the tests below use the base.
class RuntimeServiceMachine : public RuntimeServiceClient, public ::testing::WithParamInterface<MachineCase> {};

TEST_P(RuntimeServiceMachine, AsksForThisMachineTypeAndReadsItsPackageElement)
{
    const auto& machine = GetParam();
    LogCapture log;
    auto client = makeClient(machine.hardwareType);
    auto delivery = await(*client, false);

    const std::string package = simulator->baseURL() + machine.packagePath;
    EXPECT_EQ(text(delivery.url), package);
    // The address handed to the handler must also be the one the client keeps.
    EXPECT_EQ(text(client->downloadURL()), package);
    EXPECT_NE(delivery.thread, std::this_thread::get_id()) << "the answer arrives on a thread of the network";

    auto requests = runtimeRequests();
    // Asserted, not expected, because the lines below index the first element. One call must make
    // exactly one request, with no retry.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "GET");
    // The four values in their order, as they are ("+" is not encoded).
    const std::string query =
        "client_sign=" + clientIdentifier + "&vaz=2.5.0+beta&product_id=1001&platform=" + machine.platform;
    EXPECT_EQ(requests[0]["query"], query);
    EXPECT_EQ(requests[0]["body_size"], 0);
    EXPECT_FALSE(requests[0]["headers"].contains("Range"));

    // The start line holds the complete address, query included.
    EXPECT_TRUE(log.contains("开始请求产品下载地址：" + simulator->baseURL() + "rest/v2/downloader/runtime/?" + query));
    // The end line holds the answer's text itself, so it is matched by its XML start and one
    // element instead of in full.
    bool answerLogged = false;
    for (const auto& line : log.lines()) {
        answerLogged = answerLogged || (line.starts_with("结束请求产品下载地址：<?xml") &&
                                        line.find("<download_url>") != std::string::npos);
    }
    EXPECT_TRUE(answerLogged);
}

// The platform names double as test names, which may hold only letters, digits and underscores
// here.
INSTANTIATE_TEST_SUITE_P(Machines, RuntimeServiceMachine,
                         ::testing::Values(MachineCase{0, "mac_x86", "packages/Demo.zip"},
                                           MachineCase{1, "mac_arm", "packages/arm/Demo.zip"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.platform); });

TEST_F(RuntimeServiceClient, AnArmMachineDoesNotFallBackToTheIntelPackage)
{
    // The body has just the download_url element, which the type 0 client reads. Type 1 must
    // report none instead of taking a package for the other processor.
    setSwitches({{"runtime_body", "<r><download_url>http://127.0.0.1:1/Demo.zip</download_url></r>"}});
    auto arm = makeClient(1);
    EXPECT_EQ(text(await(*arm, false).url), std::nullopt);
    auto intel = makeClient(0);
    EXPECT_EQ(text(await(*intel, false).url), "http://127.0.0.1:1/Demo.zip");
}

TEST_F(RuntimeServiceClient, TheJumpAddressIsTheInstallURLFollowedByTheSixParameters)
{
    auto client = makeClient();
    // The two clock readings bracket the request, so the time stamp in the address can be checked
    // without knowing it exactly.
    const auto before = std::chrono::system_clock::now();
    auto delivery = await(*client, true);
    const auto after = std::chrono::system_clock::now();

    ASSERT_TRUE(delivery.url);
    // The answer's install_url reads "…/pages/installed?source=runtime&amp;page=welcome".
    const std::string expectedStart =
        simulator->baseURL() + "pages/installed?source=runtime&page=welcome&m_nProductID=1001&client_sign={" +
        clientIdentifier + "}&product_version=1.0.0&vaz_version=2.5.0+beta" + "&scene_code=home&installtime=";
    // The identifier stands in braces here, unlike in the request's query, and "&amp;" from the
    // XML has become "&".
    const std::string jump = delivery.url->absoluteString();
    ASSERT_TRUE(jump.starts_with(expectedStart)) << jump;
    const std::string time = jump.substr(expectedStart.size());
    // Asserting digits first keeps stoll from throwing on anything else.
    ASSERT_TRUE(std::regex_match(time, std::regex("[0-9]+"))) << time;
    using std::chrono::seconds;
    // The stamp is in whole seconds, so the bounds are cut to seconds as well: a start at 100.9 s
    // becomes 100, and a stamp of 100 still passes.
    EXPECT_GE(std::stoll(time), std::chrono::duration_cast<seconds>(before.time_since_epoch()).count());
    EXPECT_LE(std::stoll(time), std::chrono::duration_cast<seconds>(after.time_since_epoch()).count());
    EXPECT_EQ(text(client->installJumpURL()), jump);
    EXPECT_EQ(text(client->downloadURL()), simulator->baseURL() + "packages/Demo.zip")
        << "a jump request reads the package address too";
}

TEST_F(RuntimeServiceClient, AnAnswerWithoutInstallURLKeepsTheEarlierJumpAddress)
{
    auto client = makeClient();
    // A download request is enough to fill in the jump address, since both are read from the same
    // answer.
    auto first = await(*client, false);
    ASSERT_TRUE(client->installJumpURL());
    const std::string earlier = client->installJumpURL()->absoluteString();

    setSwitches({{"runtime_without_install_url", true}, {"runtime_package", "Demo.pkg"}});
    // The handler gets what this answer held, not the stored address, so it receives none although
    // the earlier one is kept below. The changed package name proves that the new answer was read.
    EXPECT_EQ(text(await(*client, true).url), std::nullopt);
    EXPECT_EQ(text(client->installJumpURL()), earlier);
    EXPECT_EQ(text(client->downloadURL()), simulator->baseURL() + "packages/Demo.pkg");
}

TEST_F(RuntimeServiceClient, AnAnswerWithoutThePackageElementGivesNone)
{
    auto client = makeClient();
    ASSERT_TRUE(await(*client, false).url);
    setSwitches({{"runtime_without_package", true}});
    // The package address follows the opposite rule from the jump address: an XML answer without
    // the element clears it.
    EXPECT_EQ(text(await(*client, false).url), std::nullopt);
    EXPECT_EQ(client->downloadURL(), std::nullopt) << "overwritten by every answer";
    EXPECT_TRUE(client->installJumpURL());
}

TEST_F(RuntimeServiceClient, AnIndentedAnswerReadsLikeACompactOne)
{
    // White space between elements must not end up in the addresses.
    setSwitches({{"runtime_indented", true}});
    auto client = makeClient();
    EXPECT_EQ(text(await(*client, false).url), simulator->baseURL() + "packages/Demo.zip");
    auto jump = text(client->installJumpURL());
    ASSERT_TRUE(jump);
    EXPECT_TRUE(jump->starts_with(simulator->baseURL() + "pages/installed?source=runtime&page=welcome&m_nProductID="))
        << *jump;
}

// One answer body and what must be read from it. The name also becomes the test's name.
struct BodyCase {
    const char* name;
    const char* body;
    std::optional<std::string> package;   // what the download-address handler receives
    std::optional<std::string> jumpStart; // how the jump address starts; none when there is none
};

void PrintTo(const BodyCase& body, std::ostream* stream)
{
    *stream << body.name;
}

class RuntimeServiceBody : public RuntimeServiceClient, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(RuntimeServiceBody, IsReadIntoTheAddresses)
{
    const auto& body = GetParam();
    setSwitches({{"runtime_body", body.body}});
    auto client = makeClient();
    // A single download request serves both checks, as the jump address is stored along the way.
    EXPECT_EQ(text(await(*client, false).url), body.package);
    auto jump = text(client->installJumpURL());
    if (body.jumpStart) {
        ASSERT_TRUE(jump);
        // The parameters are joined with "&" because each expected start already has a query.
        EXPECT_TRUE(jump->starts_with(*body.jumpStart + "&m_nProductID=1001&client_sign={")) << *jump;
    } else {
        EXPECT_EQ(jump, std::nullopt);
    }
}

// Entities split an element's text into pieces that must be joined again: "a=1&amp;b=2&#38;c=3"
// reads as "a=1&b=2&c=3". CDATA is taken as it stands. An element counts by its exact name at any
// depth, even as the root, and a repeated one replaces the earlier. Text that is no address, or
// has a scheme such as file or javascript, gives none.
INSTANTIATE_TEST_SUITE_P(
    Answers, RuntimeServiceBody,
    ::testing::Values(
        BodyCase{"TextInPieces",
                 "<r><download_url>http://127.0.0.1:1/get?a=1&amp;b=2&#38;c=3</download_url>"
                 "<install_url>http://127.0.0.1:1/done?x=&lt;1&gt;&amp;y=2</install_url></r>",
                 "http://127.0.0.1:1/get?a=1&b=2&c=3", "http://127.0.0.1:1/done?x=<1>&y=2"},
        BodyCase{"CdataSection", "<r><download_url><![CDATA[http://127.0.0.1:1/a?b=1&c=2]]></download_url></r>",
                 "http://127.0.0.1:1/a?b=1&c=2", std::nullopt},
        BodyCase{"WhiteSpaceAfterTheLastElement",
                 "<r>\n\t<data>\n\t\t<install_url>http://127.0.0.1:1/p?q=1</install_url>\n\t\t"
                 "<download_url>http://127.0.0.1:1/D.zip</download_url>\n\t</data>\n</r>\n",
                 "http://127.0.0.1:1/D.zip", "http://127.0.0.1:1/p?q=1"},
        BodyCase{"OtherElementsAreNotUsed",
                 "<r><code>0</code><url>http://127.0.0.1:1/other</url><download_url>http://127.0.0.1:1/D.zip"
                 "</download_url><extra><download_url_x64>http://127.0.0.1:1/arm.zip</download_url_x64></extra></r>",
                 "http://127.0.0.1:1/D.zip", std::nullopt},
        BodyCase{"TheLaterOfTwoElementsWins",
                 "<r><download_url>http://127.0.0.1:1/first</download_url>"
                 "<download_url>http://127.0.0.1:1/second</download_url></r>",
                 "http://127.0.0.1:1/second", std::nullopt},
        BodyCase{"AnEmptyElementReadsAsEmpty", "<r><download_url/><install_url></install_url></r>", std::nullopt,
                 std::nullopt},
        BodyCase{"ARootWithTextOnly", "<download_url>http://127.0.0.1:1/root.zip</download_url>",
                 "http://127.0.0.1:1/root.zip", std::nullopt},
        BodyCase{"OtherSchemesAreNoAddresses",
                 "<r><download_url>file:///etc/passwd</download_url>"
                 "<install_url>javascript:alert(1)//?</install_url></r>",
                 std::nullopt, std::nullopt},
        BodyCase{"NoURLAtAll", "<r><download_url>not an address</download_url></r>", std::nullopt, std::nullopt}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(RuntimeServiceClient, AnswersThatAreNoXMLGiveNoneAndKeepTheEarlierAddresses)
{
    auto client = makeClient();
    // A good answer first, so that there are addresses the faulty ones could wrongly overwrite.
    ASSERT_TRUE(await(*client, false).url);
    const auto earlierPackage = client->downloadURL();
    const auto earlierJump = client->installJumpURL();

    // In turn: no markup, a missing end tag, an unclosed root, a second root, an empty body with
    // status 500, and a body padded with 2 << 20 = 2,097,152 characters. Several hold a complete
    // download_url before the fault, so an address must not be stored until the entire answer has
    // proved well formed.
    const std::vector<nlohmann::json> faults = {
        {{"runtime_body", "not xml at all"}},
        {{"runtime_body", "<r><download_url>http://127.0.0.1:1/x</r>"}},
        {{"runtime_body", "<r><download_url>http://127.0.0.1:1/x</download_url>"}},
        {{"runtime_body", "<r><download_url>http://127.0.0.1:1/x</download_url></r><second/>"}},
        {{"runtime_body", ""}, {"runtime_status", 500}},
        // Far longer than any answer: refused unread (and never logged whole).
        {{"runtime_body",
          "<r><download_url>http://127.0.0.1:1/x</download_url><pad>" + std::string(2 << 20, 'p') + "</pad></r>"}},
    };
    for (size_t i = 0; i < faults.size(); ++i) {
        setSwitches(faults[i]);
        // A new capture for each fault, so an error logged for an earlier one cannot satisfy the
        // check.
        LogCapture log;
        for (bool installJump : {false, true}) {
            EXPECT_EQ(text(await(*client, installJump).url), std::nullopt) << faults[i].dump();
        }
        // Compared after both kinds of request, as neither may touch the stored addresses.
        EXPECT_EQ(client->downloadURL(), earlierPackage) << faults[i].dump();
        EXPECT_EQ(client->installJumpURL(), earlierJump) << faults[i].dump();
        bool errorLogged = false;
        for (const auto& line : log.lines()) {
            errorLogged = errorLogged || line.starts_with("请求产品下载地址错误：");
        }
        EXPECT_TRUE(errorLogged) << faults[i].dump();
    }
}

// The first entity points to a file on disk and the second is defined inside the document. Neither
// may supply text, so both addresses stay empty, even the jump address, whose entity would expand
// to a well-formed URL.
TEST_F(RuntimeServiceClient, ADocumentTypeCannotBringInOutsideText)
{
    const auto secret = folder / "secret.txt";
    writeFile(secret, "SECRET");
    const std::string body = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY s SYSTEM \"file://" + secret.string() +
                             "\"><!ENTITY t \"http://127.0.0.1:1/inner\">]>\n"
                             "<r><download_url>http://127.0.0.1:1/a?&s;</download_url>"
                             "<install_url>&t;</install_url></r>";
    setSwitches({{"runtime_body", body}});
    auto client = makeClient();
    auto delivery = await(*client, false);
    EXPECT_EQ(text(delivery.url), std::nullopt);
    EXPECT_EQ(client->installJumpURL(), std::nullopt);
}

TEST_F(RuntimeServiceClient, ATransportErrorGivesNoneAndIsLogged)
{
    // With the simulator stopped, nothing answers at the address the bundle still names.
    simulator->stop();
    LogCapture log;
    auto client = makeClient();
    for (bool installJump : {false, true}) {
        EXPECT_EQ(text(await(*client, installJump).url), std::nullopt);
    }
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 6u);
    for (size_t request = 0; request < 2; ++request) {
        EXPECT_TRUE(lines[request * 3].starts_with("开始请求产品下载地址：" + simulator->baseURL()));
        EXPECT_EQ(lines[request * 3 + 1], "结束请求产品下载地址：(null)");
        EXPECT_TRUE(lines[request * 3 + 2].starts_with("请求产品下载地址错误：")) << lines[request * 3 + 2];
        // Longer than its prefix, so the line must also say what went wrong.
        EXPECT_GT(lines[request * 3 + 2].size(), std::string("请求产品下载地址错误：").size());
    }
}

TEST_F(RuntimeServiceClient, AServiceSwitchedOffIsNeverAskedAndAnswersNoneAtOnce)
{
    for (const PlistDictionary& info : {PlistDictionary{{"PID", "1001"}}, PlistDictionary{{"ServiceBaseURL", ""}}}) {
        // Replaces the fixture's bundle before the client is made, so the client sees the one
        // without a service.
        bundle = makeTestBundle(folder / "Off.app", info);
        LogCapture log;
        auto client = makeClient();
        for (bool installJump : {false, true}) {
            std::optional<Delivery> delivered;
            // Capturing locals by reference works here because the handler must run before the
            // request returns; the other tests need a promise or a lock.
            auto handler = [&](std::optional<URL> url) {
                delivered = Delivery{std::move(url), std::this_thread::get_id()};
            };
            if (installJump) {
                client->requestInstallJumpAddress(handler);
            } else {
                client->requestProductDownloadAddress(handler);
            }
            ASSERT_TRUE(delivered) << "answered before the request returns: no thread waits on a request";
            EXPECT_EQ(text(delivered->url), std::nullopt);
        }
        // One line for each of the two requests and nothing else, so no start or end line either.
        EXPECT_EQ(log.lines(), std::vector<std::string>(2, "No runtime service is configured; nothing is asked"));
    }
    // The simulator is still running, so an empty list means that no request was sent to it.
    EXPECT_TRUE(runtimeRequests().empty());
}

TEST_F(RuntimeServiceClient, ASlowAnswerStillArrives)
{
    setSwitches({{"runtime_delay_ms", 300}});
    auto client = makeClient();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(text(await(*client, false).url), simulator->baseURL() + "packages/Demo.zip");
    // Shows that the delay really took place; otherwise the test would pass on a quick answer.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
}

TEST_F(RuntimeServiceClient, EveryRequestCallsItsOwnHandlerOnce)
{
    setSwitches({{"runtime_delay_ms", 200}});
    auto client = makeClient();
    // Handlers run on threads of the network, possibly at the same time, so the list is guarded.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<int, std::optional<URL>>> calls;
    auto handlerFor = [&](int request) {
        return [&, request](std::optional<URL> url) {
            std::lock_guard lock(mutex);
            calls.emplace_back(request, std::move(url));
            changed.notify_all();
        };
    };
    // The second starts before the first has its answer.
    client->requestProductDownloadAddress(handlerFor(1));
    client->requestInstallJumpAddress(handlerFor(2));
    client->requestProductDownloadAddress(handlerFor(3));
    std::unique_lock lock(mutex);
    // The predicate accepts more than three calls, so an extra one leads to the exact count below
    // instead of a timeout.
    ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return calls.size() >= 3; }));
    // The lock is given up during the pause, as a wrong extra call needs it to add itself to the
    // list.
    lock.unlock();
    std::this_thread::sleep_for(100ms); // room for a wrong extra call
    lock.lock();
    ASSERT_EQ(calls.size(), 3u);
    // Answers may come in any order, so they are sorted by request number. Three distinct keys
    // from three calls mean that no handler ran twice in place of another.
    std::map<int, std::optional<URL>> byRequest(calls.begin(), calls.end());
    ASSERT_EQ(byRequest.size(), 3u);
    EXPECT_EQ(text(byRequest[1]), simulator->baseURL() + "packages/Demo.zip");
    ASSERT_TRUE(byRequest[2]);
    EXPECT_TRUE(byRequest[2]->absoluteString().starts_with(simulator->baseURL() + "pages/installed?"));
    EXPECT_EQ(text(byRequest[3]), simulator->baseURL() + "packages/Demo.zip");
}

TEST_F(RuntimeServiceClient, AnAnswerAfterTheClientIsGoneStillReachesItsHandler)
{
    setSwitches({{"runtime_delay_ms", 150}});
    // Owned by the handler through the shared pointer, so it does not depend on the client's
    // lifetime.
    auto promise = std::make_shared<std::promise<std::optional<URL>>>();
    auto future = promise->get_future();
    {
        // The client is destroyed at the end of this block, while the 150 ms delay still holds
        // back the answer. The request must therefore keep alive whatever it needs to read the
        // answer and call the handler.
        auto client = makeClient();
        client->requestProductDownloadAddress(
            [promise](std::optional<URL> url) { promise->set_value(std::move(url)); });
    }
    ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(text(future.get()), simulator->baseURL() + "packages/Demo.zip");
}

} // namespace
