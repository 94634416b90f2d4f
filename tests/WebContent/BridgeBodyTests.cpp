/*
 * Checks how bridge requests and answers turn into JSON text and back. Most tests build a body,
 * either from JSON as a page would send it or from plain values as the app does, then pass
 * `jsonString()` through `written`, which parses the text again so that whole objects can be
 * compared. Reading and writing differ on purpose in these expectations: the session comes in as
 * `session_id` and goes out as `sesssion_id`. The rest covers the session identifier, the status
 * codes and text that cannot be written as JSON.
 */
#include "ProductInstaller/Gtk/WebContent/PIRequestBody.h"
#include "ProductInstaller/Gtk/WebContent/PIResponseBody.h"
#include "tests/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using nlohmann::json;

// Parses what a body wrote. A missing text is recorded as a failure, and "null" is parsed in its
// place, so the caller goes on with a JSON null and its own comparisons instead of throwing on an
// empty optional.
json written(const std::optional<std::string>& text)
{
    EXPECT_TRUE(text);
    return json::parse(text.value_or("null"));
}

// The input holds both spellings with different values, so the test shows which one is read: "abc"
// must arrive, and must leave again under the key with three s. A page depends on these exact
// keys, so neither spelling can be changed alone.
TEST(RequestBody, IsReadWithSessionIdAndWrittenWithSesssionId)
{
    const PIRequestBody request(json{{"mode", "h5_to_app"},
                                     {"action", "VR_APP_GET_VERSION"},
                                     {"session_id", "abc"},
                                     {"sesssion_id", "not read"},
                                     {"version", "1.0"},
                                     {"params", {{"url", "https://example.com/"}}}});
    EXPECT_EQ(request.mode, "h5_to_app");
    EXPECT_EQ(request.action, "VR_APP_GET_VERSION");
    EXPECT_EQ(request.sessionID, "abc");
    EXPECT_EQ(request.version, "1.0");
    ASSERT_TRUE(request.params);
    EXPECT_EQ(request.params->at("url"), "https://example.com/");

    EXPECT_EQ(written(request.jsonString()), (json{{"mode", "h5_to_app"},
                                                   {"action", "VR_APP_GET_VERSION"},
                                                   {"sesssion_id", "abc"},
                                                   {"version", "1.0"},
                                                   {"params", {{"url", "https://example.com/"}}}}));
}

TEST(RequestBody, ParamsAreKeptOnlyWhenTheyAreAnObject)
{
    // One value for each JSON type other than an object. They are dropped when read, so the
    // written body has no `params` key at all, not one that holds null.
    const json cases[] = {"a text", json::array({1, 2}), 7, nullptr, true};
    for (const auto& params : cases) {
        const PIRequestBody request(json{{"action", "A"}, {"params", params}});
        EXPECT_FALSE(request.params) << params.dump();
        EXPECT_FALSE(written(request.jsonString()).contains("params")) << params.dump();
    }
    // An empty object still counts as params: the optional is set and holds no entries, which
    // keeps "sent but empty" apart from "not sent".
    const PIRequestBody empty(json{{"action", "A"}, {"params", json::object()}});
    ASSERT_TRUE(empty.params);
    EXPECT_TRUE(empty.params->empty());
}

// Values are not converted on reading: the number 5 does not become the text "5". With no field
// left, writing still succeeds and gives `{}` rather than no text.
TEST(RequestBody, FieldsThatAreNoTextReadAsMissing)
{
    const PIRequestBody request(json{{"action", 5}, {"session_id", 12}, {"mode", json::object()}});
    EXPECT_FALSE(request.action);
    EXPECT_FALSE(request.sessionID);
    EXPECT_FALSE(request.mode);
    EXPECT_EQ(written(request.jsonString()), json::object()) << "unset fields are left out";
}

TEST(RequestBody, OutgoingRequestCarriesModeVersionAndANewSession)
{
    struct Case {
        long mode;
        std::optional<std::string> text;
    };
    // Modes 0 and 1 share one text. A number outside 0 to 2 has no text, and the request is then
    // written without `mode` but still with its action, version and session.
    const Case cases[] = {{0, "app_to_h5"},
                          {1, "app_to_h5"},
                          {2, "app_no_resp"},
                          {3, std::nullopt},
                          {-1, std::nullopt}};
    for (const auto& [mode, text] : cases) {
        EXPECT_EQ(PIRequestBody::convertModeToString(mode), text) << mode;
        const PIRequestBody request(mode, "VR_APP_SHOW_CONTENT", std::nullopt);
        const json body = written(request.jsonString());
        EXPECT_EQ(body.contains("mode"), text.has_value()) << mode;
        if (text) {
            EXPECT_EQ(body["mode"], *text);
        }
        EXPECT_EQ(body["action"], "VR_APP_SHOW_CONTENT");
        EXPECT_EQ(body["version"], "1.0");
        // The session is new for each request, so only its form can be checked: digits and nothing
        // else.
        EXPECT_TRUE(std::regex_match(body["sesssion_id"].get<std::string>(), std::regex("[0-9]{12,}")))
            << body["sesssion_id"];
        EXPECT_FALSE(body.contains("params"));
        EXPECT_FALSE(body.contains("status")) << "only answers carry a status";
    }
    const PIRequestBody withParams(2, "X", BridgeJson::Object{{"k", "v"}});
    EXPECT_EQ(written(withParams.jsonString())["params"], (json{{"k", "v"}}));
}

TEST(RequestBody, JsonIsPrettyPrinted)
{
    const PIRequestBody request(json{{"action", "A"}, {"session_id", "s"}});
    const std::string text = request.jsonString().value_or("");
    EXPECT_NE(text.find('\n'), std::string::npos) << text;
    // Pins the indentation as well as the line break: two spaces before a key of the outermost
    // object.
    EXPECT_NE(text.find("\n  \"action\": \"A\""), std::string::npos) << text;
}

TEST(SessionIdentifier, IsTheDateAndARandomNumberWithoutLeadingZeros)
{
    std::tm date{};
    date.tm_year = 2024 - 1900;
    date.tm_mon = 6; // July
    date.tm_mday = 5;
    date.tm_hour = 2;
    date.tm_min = 0;
    date.tm_sec = 9;
    // The parts are joined unpadded: 2024, 7, 5, 2, 0, 9 and then 42 give 20247520942. `tm_mon`
    // counts from zero, so 6 is written as 7.
    EXPECT_EQ(PIRequestBody::sessionIDFor(date, 42), "20247520942");
    // The largest 32-bit number must come out unsigned and whole. The literal is split where the
    // date ends and the number begins.
    EXPECT_EQ(PIRequestBody::sessionIDFor(date, 4294967295u), "202475209"
                                                              "4294967295");
    date.tm_mon = 11;
    date.tm_mday = 31;
    date.tm_hour = 23;
    date.tm_min = 59;
    date.tm_sec = 59;
    // A random number of 0 still adds one digit, so the number's part is never empty.
    EXPECT_EQ(PIRequestBody::sessionIDFor(date, 0), "20241231235959"
                                                    "0");

    const std::string first = PIRequestBody::generateSessionID();
    // After the four digits of the year comes the month, which has no leading zero, hence the
    // `[1-9]`.
    EXPECT_TRUE(std::regex_match(first, std::regex("20[0-9]{2}[1-9][0-9]*"))) << first;
    // The set drops duplicates. Asking for more than one distinct value among twenty leaves room
    // for a chance repeat.
    std::set<std::string> made;
    for (int i = 0; i < 20; ++i) {
        made.insert(PIRequestBody::generateSessionID());
    }
    EXPECT_GT(made.size(), 1u) << "the random part changes";
}

// The result is text despite the function's name. Codes outside 200, 403, 404 and 500 become
// "500", even ones that HTTP knows, such as 201 and 302. The second check makes sure that the
// constructor goes through the same conversion.
TEST(ResponseBody, StatusIsSentAsDecimalTextOfAKnownCode)
{
    const std::pair<long, std::string> cases[] = {{200, "200"}, {403, "403"}, {404, "404"}, {500, "500"},
                                                  {201, "500"}, {0, "500"},   {-1, "500"},  {302, "500"}};
    for (const auto& [status, text] : cases) {
        EXPECT_EQ(PIResponseBody::convertStatusToInteger(status), text) << status;
        EXPECT_EQ(written(PIResponseBody(status, "A", "s").jsonString())["status"], text) << status;
    }
}

TEST(ResponseBody, CarriesTheRequestsSessionOnlyWhenItHadOne)
{
    PIResponseBody answer(200, "VR_APP_GET_VERSION", "abc");
    answer.setResult(BridgeJson::Object{{"platform", "mac"}, {"version", "2.1"}});
    answer.setMsg("fine");
    EXPECT_EQ(written(answer.jsonString()), (json{{"status", "200"},
                                                  {"action", "VR_APP_GET_VERSION"},
                                                  {"sesssion_id", "abc"},
                                                  {"msg", "fine"},
                                                  {"result", {{"platform", "mac"}, {"version", "2.1"}}}}));

    // Without a session the key is left out, as are `msg` and `result` while they are unset.
    // Comparing the whole object would reveal a key written as null.
    const json withoutSession = written(PIResponseBody(200, "VR_APP_GET_VERSION", std::nullopt).jsonString());
    EXPECT_EQ(withoutSession, (json{{"status", "200"}, {"action", "VR_APP_GET_VERSION"}}));
}

TEST(ResponseBody, IsReadWithSessionIdAndKeepsOnlyAnObjectResult)
{
    // The status stays the text it was in the JSON. A `result` that is text is dropped without
    // harming the other fields, while the object in the last check is kept.
    const PIResponseBody read(
        json{{"status", "404"}, {"action", "A"}, {"session_id", "s"}, {"msg", "m"}, {"result", "x"}});
    EXPECT_EQ(read.status, "404");
    EXPECT_EQ(read.action, "A");
    EXPECT_EQ(read.sessionID, "s");
    EXPECT_EQ(read.msg, "m");
    EXPECT_FALSE(read.result);
    EXPECT_EQ(PIResponseBody(json{{"result", {{"a", 1}}}}).result, (BridgeJson::Object{{"a", 1}}));
}

TEST(BodyJson, ATextThatIsNoUtf8IsLoggedAndGivesNoJson)
{
    LogCapture log;
    // The byte 0xFF occurs nowhere in UTF-8, and the 0xC3 used below opens a two-byte character
    // whose second byte is absent. Each failed write gives an empty optional and one log line
    // instead of an exception, so two lines are expected in all.
    PIResponseBody answer(200, std::string("bad \xff text"), "s");
    EXPECT_FALSE(answer.jsonString());
    PIRequestBody request(2, std::string("\xc3"), std::nullopt);
    EXPECT_FALSE(request.jsonString());
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_NE(log.lines()[0].find("UTF-8"), std::string::npos) << log.lines()[0];
    EXPECT_EQ(log.lines()[0].find('\n'), std::string::npos);
}

} // namespace
