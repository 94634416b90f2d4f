// The analytics batch, from what the event store holds to the body that is sent. The store is
// a file in the support folder that anything may have damaged: the input is that file (first
// byte 'S'), or the event texts it could hold, one a line (any other first byte).
//
// Whatever it holds, the tracker's own steps (drop the texts that are no JSON, join the rest
// into the batch) must give a body that decodes, field by field, into a JSON array of exactly
// those events.

#include "ProductInstaller/Telemetry/AnalyticsTracker/AnalyticsBatchBody.h"
#include "ProductInstaller/Telemetry/AnalyticsTracker/AnalyticsEventStore.h"
#include "Support/Base64.h"
#include "Support/PercentEncoding.h"
#include "fuzz/FuzzSupport/Sandbox.h"

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>
#include <zlib.h>

namespace {

std::string gunzip(const std::string& bytes)
{
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
        fuzzFinding("inflateInit2 failed");
    }
    std::string out;
    char buffer[65536];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END) {
        fuzzFinding("the batch is no whole gzip stream");
    }
    return out;
}

void checkBatch(const std::vector<std::string>& stored)
{
    std::vector<std::string> texts;
    for (const auto& text : stored) {
        if (isBatchableEventText(text)) {
            texts.push_back(text);
        }
    }
    if (texts.empty()) {
        return;
    }
    auto body = analyticsBatchBody(texts);
    if (!body) {
        fuzzFinding("no batch body for well-formed events");
    }
    constexpr std::string_view prefix = "data_list=";
    constexpr std::string_view suffix = "&gzip=1";
    if (!body->starts_with(prefix) || !body->ends_with(suffix)) {
        fuzzFinding("the body lacks its form fields: " + *body);
    }
    const std::string field = body->substr(prefix.size(), body->size() - prefix.size() - suffix.size());
    if (field.find_first_of("&=+ ") != std::string::npos) {
        fuzzFinding("the data_list field is not fully encoded");
    }
    auto compressed = base64Decode(percentDecode(field));
    if (!compressed) {
        fuzzFinding("the data_list field is no base64");
    }
    auto array = nlohmann::json::parse(gunzip(*compressed), nullptr, false);
    if (!array.is_array() || array.size() != texts.size()) {
        fuzzFinding("the batch is no JSON array of its " + std::to_string(texts.size()) + " events");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> stored;
    if (!input.empty() && input.front() == 'S') {
        Sandbox& sandbox = Sandbox::shared();
        const auto file = sandbox.prepare(input.substr(1));
        AnalyticsEventStore store(file);
        if (auto events = store.oldest(50)) {
            for (auto& event : *events) {
                stored.push_back(std::move(event.text));
            }
        }
        std::error_code error;
        std::filesystem::remove(file.string() + ".damaged", error);
        std::filesystem::remove(file.string() + "-wal", error);
        std::filesystem::remove(file.string() + "-shm", error);
    } else {
        while (!input.empty()) {
            const size_t end = input.find('\n');
            stored.emplace_back(input.substr(0, end));
            input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
        }
    }
    checkBatch(stored);
    return 0;
}
