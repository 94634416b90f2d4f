/*
 * Turns a posted form body into a list of JSON events through a chain of steps: split the fields,
 * decode base64, inflate if asked to, parse. The first step that fails puts its reason in `error`
 * and leaves `events` empty.
 */
#include "demo/services/AnalyticsBatch.h"

#include "Support/Base64.h"
#include "Support/PercentEncoding.h"

#include <zlib.h>

namespace {

// Larger batches are refused rather than inflated without end.
constexpr size_t maximumBatchSize = 64 * 1024 * 1024;

// Plus signs are turned into spaces before percent decoding, so an encoded plus survives:
// "a+b%2Bc" becomes "a b+c".
std::string formDecode(std::string_view text)
{
    std::string spaced(text);
    for (char& c : spaced) {
        if (c == '+') {
            c = ' ';
        }
    }
    return percentDecode(spaced);
}

} // namespace

// Empty pairs are skipped and a name without "=" gets an empty value: "a=1&&b" gives a="1" and
// b="". When a name is repeated, the last value wins.
std::map<std::string, std::string> parseFormBody(std::string_view body)
{
    std::map<std::string, std::string> fields;
    while (!body.empty()) {
        auto end = body.find('&');
        std::string_view pair = body.substr(0, end);
        if (!pair.empty()) {
            auto equals = pair.find('=');
            std::string name = formDecode(pair.substr(0, equals));
            std::string value = equals == std::string_view::npos ? std::string() : formDecode(pair.substr(equals + 1));
            fields[std::move(name)] = std::move(value);
        }
        if (end == std::string_view::npos) {
            break;
        }
        body.remove_prefix(end + 1);
    }
    return fields;
}

std::optional<std::string> gunzip(std::string_view compressed, size_t limit)
{
    z_stream stream{};
    // Adding 16 to the window bits makes zlib accept gzip framing only. Decoding stops at the end
    // of the first gzip member.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
        return std::nullopt;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    std::string output;
    char buffer[16384];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            break;
        }
        output.append(buffer, sizeof buffer - stream.avail_out);
        // Checked after each chunk, so memory use passes the limit by at most one buffer. Output
        // of exactly `limit` bytes is accepted.
        if (output.size() > limit) {
            status = Z_MEM_ERROR;
            break;
        }
        // A full buffer may mean that more output is pending, so only spare room together with
        // used-up input shows a cut-off stream.
        if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
            status = Z_DATA_ERROR; // the stream ends before its end marker
        }
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END) {
        return std::nullopt;
    }
    return output;
}

AnalyticsBatch decodeAnalyticsBatch(std::string_view formBody)
{
    AnalyticsBatch batch;
    auto fields = parseFormBody(formBody);
    auto dataList = fields.find("data_list");
    if (dataList == fields.end()) {
        batch.error = "no data_list field";
        return batch;
    }
    auto bytes = base64Decode(dataList->second);
    if (!bytes) {
        batch.error = "data_list is not base64";
        return batch;
    }
    std::string text = std::move(*bytes);
    auto gzip = fields.find("gzip");
    // Any value other than "1" leaves the bytes as they are.
    if (gzip != fields.end() && gzip->second == "1") {
        auto inflated = gunzip(text, maximumBatchSize);
        if (!inflated) {
            batch.error = "data_list is not a gzip stream";
            return batch;
        }
        text = std::move(*inflated);
    }
    auto events = nlohmann::json::parse(text, nullptr, false);
    if (events.is_discarded()) {
        batch.error = "data_list is not JSON";
        return batch;
    }
    // A lone object counts as a batch of one. An empty array gives no events and no error, and the
    // elements of an array are not checked to be objects.
    if (events.is_object()) {
        batch.events.push_back(std::move(events));
    } else if (events.is_array()) {
        for (auto& event : events) {
            batch.events.push_back(std::move(event));
        }
    } else {
        batch.error = "data_list holds neither an event nor a list of events";
    }
    return batch;
}
