/*
 * Checks the services beside the packages: the runtime answer, stored reports, hits, the request
 * log, the control endpoint and the analytics endpoint over TLS. Most tests send a request and
 * then compare the answer with what the simulator left behind, in its memory log or in files under
 * its folder. The helpers build an analytics batch the way the endpoint must undo it: JSON, gzip,
 * base64, then percent escapes. The last tests call the form and gzip decoders directly, without a
 * simulator.
 */
#include "tests/demo/SimulatorFixture.h"

#include "Support/Base64.h"
#include "Support/PercentEncoding.h"
#include "demo/services/AnalyticsBatch.h"

#include <zlib.h>

#include <chrono>
#include <fstream>

namespace {

using namespace std::chrono_literals;

// Path and query in one string; the log test cuts it at the question mark to get the expected
// query.
const std::string runtimePath =
    "rest/v2/downloader/runtime/?client_sign=0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D&vaz=1.0.0&product_id=1001&platform=mac_x86";

// A file that does not exist gives an empty list. A line that is not JSON, even an empty one,
// throws and so fails the test.
std::vector<nlohmann::json> readJsonLines(const std::filesystem::path& file)
{
    std::vector<nlohmann::json> lines;
    std::ifstream stream(file);
    std::string line;
    while (std::getline(stream, line)) {
        lines.push_back(nlohmann::json::parse(line));
    }
    return lines;
}

std::string gzip(const std::string& text)
{
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // format.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // Sized for the worst case, so the single deflate call with Z_FINISH can complete without a
    // loop.
    std::string output(deflateBound(&stream, text.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    deflate(&stream, Z_FINISH);
    // Cuts the buffer down to the bytes really written; the zero bytes left over would otherwise
    // follow the stream.
    output.resize(stream.total_out);
    deflateEnd(&stream);
    return output;
}

// A batch as the event tracker posts it.
std::string batchBody(const nlohmann::json& events, bool compressed = true)
{
    const std::string json = events.dump();
    // Base64 may contain plus, slash and equals signs. In a form a bare plus would be read as a
    // space, so everything but unreserved characters is escaped.
    return "data_list=" + percentEncode(base64Encode(compressed ? gzip(json) : json), AllowedCharacters::Unreserved) +
           "&gzip=" + (compressed ? "1" : "0");
}

using SimulatorServices = SimulatorTest;

TEST_F(SimulatorServices, TheRuntimeServiceNamesPackagesAndPageHere)
{
    auto response = answer("GET", runtimePath);
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_TRUE(response.headers["content-type"].starts_with("application/xml"));
    const std::string base = simulator->baseURL();
    EXPECT_NE(response.body.find("<download_url>" + base + "packages/Demo.zip</download_url>"), std::string::npos)
        << response.body;
    // The element for x64 carries the address under arm.
    EXPECT_NE(response.body.find("<download_url_x64>" + base + "packages/arm/Demo.zip</download_url_x64>"),
              std::string::npos);
    // The ampersand is escaped inside the XML; the request at the end of this test uses the plain
    // address that a parser would return.
    EXPECT_NE(response.body.find("<install_url>" + base +
                                 "pages/installed?source=runtime&amp;page=welcome</install_url>"),
              std::string::npos);
    EXPECT_NE(response.body.find("<product_id>1001</product_id>"), std::string::npos);
    // The search begins after the XML declaration and the one character behind it, so a line break
    // there does not count as white space between elements.
    EXPECT_EQ(response.body.substr(response.body.find("?>") + 3).find(">\n<"), std::string::npos)
        << "no white space between elements";
    EXPECT_EQ(answer("GET", "pages/installed?source=runtime&page=welcome").statusCode, 200);
}

TEST_F(SimulatorServices, RuntimeSwitchesShapeTheAnswer)
{
    setSwitches({{"runtime_indented", true}, {"runtime_package", "Demo.pkg"}});
    auto indented = answer("GET", runtimePath);
    EXPECT_NE(indented.body.find("\n    <download_url>" + simulator->baseURL() + "packages/Demo.pkg</download_url>\n"),
              std::string::npos)
        << indented.body;

    // Indenting has to be turned off by name, because each call keeps what the earlier ones set.
    setSwitches(
        {{"runtime_indented", false}, {"runtime_without_package", true}, {"runtime_without_install_url", true}});
    auto bare = answer("GET", runtimePath);
    EXPECT_EQ(bare.statusCode, 200);
    EXPECT_EQ(bare.body.find("download_url"), std::string::npos);
    EXPECT_EQ(bare.body.find("install_url"), std::string::npos);

    setSwitches({{"runtime_status", 503}});
    auto failed = answer("GET", runtimePath);
    EXPECT_EQ(failed.statusCode, 503);
    EXPECT_EQ(failed.body.find("<"), std::string::npos) << "an error answer is no XML";

    // The given body replaces the whole answer, although the two switches that leave elements out
    // are still on. It is sent as it stands: the entity is not escaped a second time.
    setSwitches({{"runtime_status", 200}, {"runtime_body", "<custom>&amp;</custom>"}});
    EXPECT_EQ(answer("GET", runtimePath).body, "<custom>&amp;</custom>");
}

TEST_F(SimulatorServices, TheRuntimeServiceCanAnswerSlowly)
{
    setSwitches({{"runtime_delay_ms", 400}});
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(answer("GET", runtimePath).statusCode, 200);
    // Only a lower bound, since how much longer the answer takes depends on the machine.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 400ms);
}

TEST_F(SimulatorServices, StoresEveryReportBodyAndKeepsNumberingAcrossRuns)
{
    const std::string query = "client_sign=%7B0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D%7D";
    const std::string first =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><vaz_tracker><platform>mac</platform></vaz_tracker>";
    EXPECT_EQ(answer("POST", "rest/v2/downloader/track?" + query, {}, first).statusCode, 200);
    // An empty body is still a report and takes a number and a file of its own.
    EXPECT_EQ(answer("POST", "rest/v2/downloader/track?" + query, {}, std::string()).statusCode, 200);
    EXPECT_EQ(readFile(simulator->reportsFolder() / "0001.xml"), first);
    EXPECT_EQ(readFile(simulator->reportsFolder() / "0002.xml"), "");

    auto entries = logged("/rest/v2/downloader/track");
    ASSERT_EQ(entries.size(), 2u);
    // The braces stay as %7B and %7D: the log does not decode the query.
    EXPECT_EQ(entries[0]["query"], query) << "the query as it was sent";
    EXPECT_EQ(entries[0]["body_size"], first.size());
    EXPECT_EQ(entries[0]["stored"], "reports/0001.xml");
    EXPECT_EQ(entries[1]["stored"], "reports/0002.xml");

    // The second simulator is a new object that shares only the folder with the first, so a report
    // numbered 0003 shows that the count is taken from what lies there. The first is stopped
    // before the other opens the same files.
    simulator->stop();
    startSimulator();
    EXPECT_EQ(answer("POST", "rest/v2/downloader/track?" + query, {}, std::string("third")).statusCode, 200);
    EXPECT_EQ(readFile(simulator->reportsFolder() / "0003.xml"), "third");
    EXPECT_EQ(readJsonLines(simulator->requestLogFile()).size(), 3u) << "the log file goes on across runs";
}

TEST_F(SimulatorServices, AnswersTheSideRequestAndGoogleAnalyticsHits)
{
    auto side = answer("POST", "project/314/interface/api/50381?product_id=1001&client_sign=%7BABC%7D");
    EXPECT_EQ(side.statusCode, 200);
    auto hit = answer("GET", "collect?tid=UA-1&cid=ABC&t=event&ec=Install_Success&el=a&b=c");
    EXPECT_EQ(hit.statusCode, 200);
    EXPECT_EQ(hit.headers["content-type"], "image/gif");
    EXPECT_TRUE(hit.body.starts_with("GIF89a"));
    EXPECT_EQ(answer("GET", "go.php?pid=1001&m=ic").statusCode, 200);
    // An unknown service gets 404 but is logged like the others, which the last check of this test
    // relies on.
    EXPECT_EQ(answer("GET", "no/such/service").statusCode, 404);

    auto sides = logged("/project/314/interface/api/50381");
    ASSERT_EQ(sides.size(), 1u);
    EXPECT_EQ(sides[0]["method"], "POST");
    EXPECT_EQ(sides[0]["query"], "product_id=1001&client_sign=%7BABC%7D");
    auto hits = logged("/collect");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0]["query"], "tid=UA-1&cid=ABC&t=event&ec=Install_Success&el=a&b=c");
    // Throws if nothing was logged, where plain indexing would read past the end.
    EXPECT_EQ(logged("/no/such/service").at(0)["status"], 404);
}

TEST_F(SimulatorServices, WritesOneJsonLinePerRequest)
{
    answer("GET", runtimePath, {{"X-Probe", "1"}});
    answer("POST", "rest/v2/downloader/track?client_sign=%7BA%7D", {{"Content-Type", "text/xml"}}, std::string("<r/>"));
    auto lines = readJsonLines(simulator->requestLogFile());
    ASSERT_EQ(lines.size(), 2u);
    // The file and the list in memory must agree entry by entry and in order.
    EXPECT_EQ(lines, simulator->requests());
    EXPECT_EQ(lines[0]["server"], "http");
    EXPECT_EQ(lines[0]["method"], "GET");
    EXPECT_EQ(lines[0]["path"], "/rest/v2/downloader/runtime/");
    EXPECT_EQ(lines[0]["query"], runtimePath.substr(runtimePath.find('?') + 1));
    EXPECT_EQ(lines[0]["headers"]["X-Probe"], "1");
    EXPECT_FALSE(lines[0]["headers"].contains("REMOTE_ADDR")) << "only what the client sent";
    EXPECT_EQ(lines[0]["body_size"], 0);
    EXPECT_EQ(lines[0]["status"], 200);
    EXPECT_TRUE(lines[0]["time"].get<std::string>().ends_with("Z"));
    EXPECT_EQ(lines[1]["headers"]["Content-Type"], "text/xml");
    // The four bytes of the posted <r/>.
    EXPECT_EQ(lines[1]["body_size"], 4);
}

TEST_F(SimulatorServices, TheControlEndpointReadsAndChangesTheSwitches)
{
    // SetUp has already started a simulator with default switches; this test needs one that begins
    // with others.
    simulator->stop();
    SimulatorSwitches initial;
    initial.runtimeStatus = 502;
    startSimulator(initial);

    auto current = nlohmann::json::parse(answer("GET", "control/switches").body);
    EXPECT_EQ(current["runtime_status"], 502);

    auto changed = answer("POST", "control/switches", {{"Content-Type", "application/json"}},
                          std::string(R"({"runtime_status": 200, "package_ranges": false})"));
    EXPECT_EQ(changed.statusCode, 200);
    EXPECT_EQ(nlohmann::json::parse(changed.body)["package_ranges"], false);
    EXPECT_EQ(simulator->switches().runtimeStatus, 200);
    EXPECT_FALSE(simulator->switches().packageRanges);

    // An unknown name, a value of the wrong type and text that is no JSON. Each must be answered
    // with a JSON object that holds an error.
    for (const char* refused : {"{\"no_such\": 1}", "{\"runtime_status\": \"x\"}", "not json"}) {
        auto response = answer("POST", "control/switches", {}, std::string(refused));
        EXPECT_EQ(response.statusCode, 400) << refused;
        EXPECT_TRUE(nlohmann::json::parse(response.body).contains("error")) << refused;
    }
    EXPECT_EQ(simulator->switches().runtimeStatus, 200) << "refused changes change nothing";

    EXPECT_EQ(answer("POST", "control/reset").statusCode, 200);
    // Reset returns to the switches the simulator was started with, not to the defaults:
    // runtime_status goes from 200 back to 502, and package_ranges is on again.
    EXPECT_EQ(simulator->switches(), initial);
}

class SimulatorAnalytics : public SimulatorTest {
protected:
    // Posts to the analytics endpoint through its TLS address, which is why the plain send of the
    // base class does not serve here. Without trustTheCA the client gets no extra authority and
    // has to refuse the certificate.
    HttpResult post(const std::string& body, bool trustTheCA = true, const std::string& query = "project=UA_Vaz_Web")
    {
        HttpRequest request;
        request.method = "POST";
        request.url = simulator->tlsBaseURL() + "sa?" + query;
        request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
        request.body = body;
        request.idleTimeoutSeconds = 20;
        if (trustTheCA) {
            request.extraCAFile = simulator->caFile();
        }
        return performHttpRequest(request);
    }
};

TEST_F(SimulatorAnalytics, StoresTheEventsOfEachBatchOverVerifiedTls)
{
    const nlohmann::json first = nlohmann::json::array(
        {{{"event", "downloader_startup"}, {"properties", {{"pid", 1001}, {"tid", "UA_Vaz_Web"}}}},
         {{"event", "downloader_pop"}, {"properties", {{"pop_name", "downloading"}}}}});
    auto result = post(batchBody(first));
    // The failure's message is read only if the check fails, which is when there is one.
    ASSERT_TRUE(result.response) << result.failure->message;
    EXPECT_EQ(result.response->statusCode, 200);
    // A single object instead of an array, sent without gzip, must be stored as one event.
    const nlohmann::json second = {{"event", "start_product"}};
    auto plain = post(batchBody(second, false));
    ASSERT_TRUE(plain.response);
    EXPECT_EQ(plain.response->statusCode, 200);

    auto events = readJsonLines(simulator->analyticsEventsFile());
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], first[0]);
    EXPECT_EQ(events[1], first[1]);
    EXPECT_EQ(events[2], second);

    auto entries = logged("/sa");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["server"], "tls");
    EXPECT_EQ(entries[0]["query"], "project=UA_Vaz_Web");
    // Counts the events in the batch, not the requests: the first array held two.
    EXPECT_EQ(entries[0]["events"], 2);
}

TEST_F(SimulatorAnalytics, IsRefusedByAClientThatDoesNotTrustItsCA)
{
    auto result = post(batchBody(nlohmann::json::array()), false);
    EXPECT_TRUE(result.failure) << "the certificate is the simulator's own";
    // The client gives up during the handshake, before any request is sent, so there is nothing to
    // log.
    EXPECT_TRUE(logged("/sa").empty());
}

TEST_F(SimulatorAnalytics, RejectsBatchesItCannotRead)
{
    const std::string notGzip =
        "data_list=" + percentEncode(base64Encode("[1]"), AllowedCharacters::Unreserved) + "&gzip=1";
    // In turn: no data_list at all, percent signs that are no escapes, plain text declared as
    // gzip, JSON that breaks off, and an empty body. The broken JSON encodes to eyJhIjo= and goes
    // unescaped, which works because a field is split at its first equals sign only.
    for (const std::string& body : {std::string("gzip=1"), std::string("data_list=%%%&gzip=1"), notGzip,
                                    "data_list=" + base64Encode("{\"a\":") + "&gzip=0", std::string()}) {
        auto result = post(body);
        ASSERT_TRUE(result.response);
        EXPECT_EQ(result.response->statusCode, 400) << body;
    }
    // The events file is not even created when no batch could be read.
    EXPECT_FALSE(std::filesystem::exists(simulator->analyticsEventsFile()));
    for (const auto& entry : logged("/sa")) {
        EXPECT_TRUE(entry.contains("error")) << entry.dump();
    }
}

TEST_F(SimulatorAnalytics, ARefusingStatusStoresNothing)
{
    setSwitches({{"analytics_status", 503}});
    // The batch itself is valid, so the refusal can come only from the switch.
    auto result = post(batchBody(nlohmann::json::array({{{"event", "x"}}})));
    ASSERT_TRUE(result.response);
    EXPECT_EQ(result.response->statusCode, 503);
    EXPECT_FALSE(std::filesystem::exists(simulator->analyticsEventsFile()));
}

TEST(AnalyticsBatchForm, DecodesPlusAsSpaceAndPercentEscapes)
{
    // A bare plus becomes a space while %2B stays a plus, so pluses must be replaced before the
    // escapes are decoded. A name without an equals sign gets an empty value, an empty name is
    // kept, and only the first equals sign separates.
    auto fields = parseFormBody("a=1+2&b=%2B%3D&c&=empty&d=x=y");
    EXPECT_EQ(fields["a"], "1 2");
    EXPECT_EQ(fields["b"], "+=");
    EXPECT_EQ(fields["c"], "");
    EXPECT_EQ(fields[""], "empty");
    EXPECT_EQ(fields["d"], "x=y");
}

TEST(AnalyticsBatchForm, RefusesAGzipStreamThatGrowsBeyondItsLimit)
{
    const std::string big(1 << 20, 'a');
    // The limit is inclusive: 1048576 bytes pass with a limit of 1048576 and fail with 1048575.
    EXPECT_TRUE(gunzip(gzip(big), big.size()));
    EXPECT_FALSE(gunzip(gzip(big), big.size() - 1));
    // Deflate shrinks data about a thousandfold at best, so the full stream is longer than 100
    // bytes and this one lacks its end.
    EXPECT_FALSE(gunzip(gzip(big).substr(0, 100), big.size())) << "a cut stream";
}

} // namespace
