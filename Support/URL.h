#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// An absolute address: a scheme and what follows it. The text it was made from is its
// identity (two URLs are equal when their texts are); its parts are read with libcurl's URL
// parser.
class URL {
public:
    // None unless the text is an absolute address that the parser accepts (any scheme).
    static std::optional<URL> fromString(std::string_view text);

    // "file://" and the percent-encoded absolute path.
    static URL fileURL(const std::filesystem::path& path);

    const std::string& absoluteString() const { return text_; }
    const std::string& scheme() const { return scheme_; }
    const std::string& host() const { return host_; }
    std::optional<int> port() const { return port_; }
    // The path, percent-decoded; empty when the address has none ("http://example.com").
    std::string path() const;
    // The query as written, without "?"; empty when there is none.
    const std::string& query() const { return query_; }
    std::string lastPathComponent() const;
    std::string pathExtension() const;

    bool isFileURL() const { return scheme_ == "file"; }
    std::filesystem::path filePath() const { return path(); }

    // A relative reference resolved against this address; none when that gives no URL.
    std::optional<URL> resolve(std::string_view relative) const;

    bool operator==(const URL& other) const { return text_ == other.text_; }

private:
    URL() = default;

    std::string text_;
    std::string scheme_;
    std::string host_;
    std::optional<int> port_;
    std::string rawPath_;
    std::string query_;
};
