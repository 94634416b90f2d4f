/*
 * Takes addresses apart with libcurl's URL parser and keeps the parts as strings beside the
 * original text. fromString fills them from a short-lived parser handle, fileURL sets them
 * directly, and resolve joins two addresses and sends the result through fromString again. The
 * path is stored percent-encoded and decoded on each request, and the file-name methods build on
 * the decoded form.
 */
#include "Support/URL.h"

#include "Support/FileNames.h"
#include "Support/PercentEncoding.h"

#include <curl/curl.h>
#include <memory>

namespace {

struct CurlUrlDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// Asks without flags, so a missing part comes back as an empty string, and a default port that is
// not written counts as missing.
std::string part(CURLU* handle, CURLUPart which)
{
    char* value = nullptr;
    if (curl_url_get(handle, which, &value, 0) != CURLUE_OK || value == nullptr) {
        return {};
    }
    std::string text = value;
    curl_free(value);
    return text;
}

// Whether the address text itself holds a path: the parser reports "/" for
// "http://example.com", which has none.
bool textHasPath(std::string_view text)
{
    size_t scheme = text.find(':');
    if (scheme == std::string_view::npos) {
        return false;
    }
    std::string_view rest = text.substr(scheme + 1);
    if (rest.starts_with("//")) {
        size_t end = rest.find_first_of("/?#", 2);
        return end != std::string_view::npos && rest[end] == '/';
    }
    return !rest.empty() && rest[0] != '?' && rest[0] != '#';
}

} // namespace

std::optional<URL> URL::fromString(std::string_view text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    CurlUrl handle(curl_url());
    if (!handle) {
        return std::nullopt;
    }
    std::string copy(text);
    // The flag admits schemes that libcurl cannot transfer; a text without a scheme is still
    // refused.
    if (curl_url_set(handle.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    URL url;
    url.text_ = std::move(copy);
    url.scheme_ = part(handle.get(), CURLUPART_SCHEME);
    url.host_ = part(handle.get(), CURLUPART_HOST);
    std::string port = part(handle.get(), CURLUPART_PORT);
    if (!port.empty()) {
        url.port_ = std::stoi(port);
    }
    url.rawPath_ = textHasPath(url.text_) ? part(handle.get(), CURLUPART_PATH) : std::string();
    url.query_ = part(handle.get(), CURLUPART_QUERY);
    return url;
}

URL URL::fileURL(const std::filesystem::path& path)
{
    std::string absolute = path.is_absolute() ? path.string() : std::filesystem::absolute(path).string();
    URL url;
    url.rawPath_ = percentEncode(absolute, AllowedCharacters::URLPath);
    url.text_ = "file://" + url.rawPath_;
    url.scheme_ = "file";
    return url;
}

std::string URL::path() const
{
    return percentDecode(rawPath_);
}

std::string URL::lastPathComponent() const
{
    std::string decoded = path();
    // "/a/b/" is cut to "/a/b" and gives "b". The size test keeps a lone "/", which is returned as
    // it is.
    while (decoded.size() > 1 && decoded.back() == '/') {
        decoded.pop_back();
    }
    if (decoded == "/") {
        return decoded;
    }
    size_t slash = decoded.rfind('/');
    return slash == std::string::npos ? decoded : decoded.substr(slash + 1);
}

std::string URL::pathExtension() const
{
    return fileExtension(lastPathComponent());
}

std::optional<URL> URL::resolve(std::string_view relative) const
{
    CurlUrl handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, text_.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    std::string reference(relative);
    // Setting a URL on a handle that already holds one resolves the new text against it, so the
    // base must be set first.
    if (curl_url_set(handle.get(), CURLUPART_URL, reference.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    return fromString(part(handle.get(), CURLUPART_URL));
}
