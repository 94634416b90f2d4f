/*
 * Packs event texts into the form body of one request: they are joined into a JSON array,
 * compressed, base64-encoded and percent-encoded. The texts are inserted unparsed, so callers must
 * first screen them with isBatchableEventText, or one bad text spoils the whole array.
 */
#include "ProductInstaller/Telemetry/AnalyticsTracker/AnalyticsBatchBody.h"

#include "Support/Base64.h"
#include "Support/PercentEncoding.h"

#include <nlohmann/json.hpp>
#include <zlib.h>

std::optional<std::string> gzipCompress(const std::string& bytes)
{
    z_stream stream{};
    // 16 added to the window bits asks for a gzip header and trailer.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return std::nullopt;
    }
    // deflateBound covers the worst case, so a single deflate call with Z_FINISH can complete the
    // stream; a status other than Z_STREAM_END counts as failure.
    std::string output(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    const int status = deflate(&stream, Z_FINISH);
    const auto written = stream.total_out;
    deflateEnd(&stream);
    if (status != Z_STREAM_END) {
        return std::nullopt;
    }
    output.resize(written);
    return output;
}

bool isBatchableEventText(const std::string& text)
{
    return text.find('\0') == std::string::npos && nlohmann::json::accept(text);
}

std::optional<std::string> analyticsBatchBody(const std::vector<std::string>& eventTexts)
{
    std::string array = "[";
    for (const auto& text : eventTexts) {
        if (array.size() > 1) {
            array += ',';
        }
        array += text;
    }
    array += ']';
    auto compressed = gzipCompress(array);
    if (!compressed) {
        return std::nullopt;
    }
    // In a form body a bare + reads as a space, so the + of base64 must travel as %2B.
    return "data_list=" + percentEncode(base64Encode(*compressed), AllowedCharacters::Unreserved) + "&gzip=1";
}
