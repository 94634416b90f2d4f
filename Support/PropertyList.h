#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A property-list value (the format of Info.plist files, user defaults and the download
// library's records), read and written as standard XML property lists through libplist.
class PlistValue;
using PlistArray = std::vector<PlistValue>;
using PlistDictionary = std::map<std::string, PlistValue>;

struct PlistData {
    std::vector<std::uint8_t> bytes;
    bool operator==(const PlistData&) const = default;
};

struct PlistDate {
    double secondsSince2001 = 0; // the format's reference date, 2001-01-01 00:00:00 UTC
    bool operator==(const PlistDate&) const = default;
};

class PlistValue {
public:
    using Storage =
        std::variant<std::string, bool, std::int64_t, double, PlistData, PlistDate, PlistArray, PlistDictionary>;

    PlistValue() = default; // an empty string
    PlistValue(std::string text) : storage_(std::move(text)) {}
    PlistValue(const char* text) : storage_(std::string(text)) {}
    PlistValue(bool flag) : storage_(flag) {}
    PlistValue(int number) : storage_(static_cast<std::int64_t>(number)) {}
    PlistValue(long number) : storage_(static_cast<std::int64_t>(number)) {}
    PlistValue(long long number) : storage_(static_cast<std::int64_t>(number)) {}
    PlistValue(unsigned number) : storage_(static_cast<std::int64_t>(number)) {}
    PlistValue(unsigned long number) : storage_(static_cast<std::int64_t>(number)) {}
    PlistValue(unsigned long long number) : storage_(static_cast<std::int64_t>(number)) {}
    PlistValue(double number) : storage_(number) {}
    PlistValue(PlistData data) : storage_(std::move(data)) {}
    PlistValue(PlistDate date) : storage_(date) {}
    PlistValue(PlistArray array) : storage_(std::move(array)) {}
    PlistValue(PlistDictionary dictionary) : storage_(std::move(dictionary)) {}

    const Storage& storage() const { return storage_; }

    const std::string* string() const { return std::get_if<std::string>(&storage_); }
    const PlistArray* array() const { return std::get_if<PlistArray>(&storage_); }
    const PlistDictionary* dictionary() const { return std::get_if<PlistDictionary>(&storage_); }

    // The platform's boolean reading: a boolean as stored, a number that is not zero, or a
    // text that starts (after white space, a sign and zeros) with Y, y, T, t or 1 to 9.
    bool boolValue() const;

    // A 64-bit integer from an integer, a truncated real or a text in decimal; none otherwise.
    std::optional<std::int64_t> integerValue() const;

    bool operator==(const PlistValue&) const = default;

private:
    Storage storage_;
};

// Parses an XML or binary property list; none when the bytes are no property list.
std::optional<PlistValue> parsePropertyList(std::string_view bytes);

// The standard XML property-list text of a value.
std::string xmlPropertyList(const PlistValue& value);

// A readable one-line description of a value, for log lines.
std::string describePropertyList(const PlistValue& value);

// The dictionary stored in a property-list file; none when the file is missing, unreadable,
// damaged or holds something other than a dictionary.
std::optional<PlistDictionary> readPropertyListDictionary(const std::filesystem::path& path);

// Writes the XML property list through a side file and a rename. Returns an empty text on
// success, else a description of the failure.
std::string writePropertyListAtomically(const std::filesystem::path& path, const PlistValue& value,
                                        int* systemError = nullptr);
