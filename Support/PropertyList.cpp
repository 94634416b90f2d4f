/*
 * Converts property lists between bytes, libplist's node trees and PlistValue. Reading turns bytes
 * into a node tree, which fromNode copies into a PlistValue; a binary list first makes a detour
 * through XML text. Writing runs the other way: toNode builds a tree, xmlPropertyListOf turns it
 * into text, and the file function hands that text to the atomic writer. A PlistValue owns copies
 * of its contents, so a tree can be freed as soon as it has been converted.
 */
#include "Support/PropertyList.h"

#include "Support/AtomicFile.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <plist/plist.h>

namespace {

// plist_t is a plain pointer to void, hence the unique_ptr to void. plist_free releases a node
// with everything below it, so only a root may have an owner.
struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using OwnedPlist = std::unique_ptr<void, PlistDeleter>;

std::optional<PlistValue> fromNode(plist_t node, int depth);

// Copies a node and all that hangs below it, and leaves the tree to the caller. One refused child
// refuses the whole list, so no caller gets a partial value. The root has depth 0, so nodes at
// depth 256 still pass and those at 257 do not.
std::optional<PlistValue> fromNode(plist_t node, int depth)
{
    // Deeply nested input is outside data; refuse it rather than recurse without bound.
    if (node == nullptr || depth > 256) {
        return std::nullopt;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return PlistValue(value != 0);
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // The 64 bits are kept and read as signed: 18446744073709551615 becomes -1.
        return PlistValue(static_cast<long long>(static_cast<std::int64_t>(value)));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return PlistValue(value);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        char* value = nullptr;
        if (plist_get_node_type(node) == PLIST_STRING) {
            plist_get_string_val(node, &value);
        } else {
            plist_get_key_val(node, &value);
        }
        std::string text = value ? value : "";
        // The getters hand out an allocated copy, which has to be freed here once the text is in a
        // std::string.
        std::free(value);
        return PlistValue(std::move(text));
    }
    case PLIST_DATA: {
        char* value = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &value, &length);
        PlistData data;
        if (value != nullptr) {
            data.bytes.assign(reinterpret_cast<const std::uint8_t*>(value),
                              reinterpret_cast<const std::uint8_t*>(value) + length);
        }
        std::free(value);
        return PlistValue(std::move(data));
    }
    case PLIST_DATE: {
        int32_t seconds = 0;
        int32_t microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        return PlistValue(PlistDate{seconds + microseconds / 1e6});
    }
    case PLIST_ARRAY: {
        PlistArray array;
        uint32_t count = plist_array_get_size(node);
        for (uint32_t i = 0; i < count; ++i) {
            auto item = fromNode(plist_array_get_item(node, i), depth + 1);
            if (!item) {
                return std::nullopt;
            }
            array.push_back(std::move(*item));
        }
        return PlistValue(std::move(array));
    }
    case PLIST_DICT: {
        PlistDictionary dictionary;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, &key, &value);
            // A null key or value marks the end of the dictionary. The key is freed here too, in
            // case it is set and the value is not; free accepts null.
            if (key == nullptr || value == nullptr) {
                std::free(key);
                break;
            }
            std::string name = key;
            std::free(key);
            auto item = fromNode(value, depth + 1);
            if (!item) {
                std::free(iter);
                return std::nullopt;
            }
            dictionary.insert_or_assign(std::move(name), std::move(*item));
        }
        std::free(iter);
        return PlistValue(std::move(dictionary));
    }
    default:
        return std::nullopt;
    }
}

// Borrows the node and returns its XML text, or an empty string when libplist produces none;
// parsePropertyList takes that empty text as a failure.
std::string xmlPropertyListOf(plist_t node)
{
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    std::string text = xml ? std::string(xml, length) : std::string();
    if (xml) {
        plist_to_xml_free(xml);
    }
    return text;
}

// Builds a new tree that belongs to the caller. A container takes over each child added to it, so
// freeing the root is enough, and a child must not be freed separately.
plist_t toNode(const PlistValue& value)
{
    struct Visitor {
        plist_t operator()(const std::string& text) const { return plist_new_string(text.c_str()); }
        plist_t operator()(bool flag) const { return plist_new_bool(flag ? 1 : 0); }
        plist_t operator()(std::int64_t number) const { return plist_new_uint(static_cast<uint64_t>(number)); }
        plist_t operator()(double number) const { return plist_new_real(number); }
        plist_t operator()(const PlistData& data) const
        {
            return plist_new_data(reinterpret_cast<const char*>(data.bytes.data()), data.bytes.size());
        }
        plist_t operator()(const PlistDate& date) const
        {
            // Rounding down, not toward zero, keeps the microseconds from being negative before
            // 2001: -1.25 splits into -2 and 750000, which fromNode's sum turns back into -1.25.
            double whole = std::floor(date.secondsSince2001);
            return plist_new_date(static_cast<int32_t>(whole),
                                  static_cast<int32_t>((date.secondsSince2001 - whole) * 1e6));
        }
        plist_t operator()(const PlistArray& array) const
        {
            plist_t node = plist_new_array();
            for (const auto& item : array) {
                plist_array_append_item(node, toNode(item));
            }
            return node;
        }
        plist_t operator()(const PlistDictionary& dictionary) const
        {
            plist_t node = plist_new_dict();
            for (const auto& [key, item] : dictionary) {
                plist_dict_set_item(node, key.c_str(), toNode(item));
            }
            return node;
        }
    };
    // The overload is chosen by the stored type, so a new alternative in Storage needs one here
    // and in describeInto.
    return std::visit(Visitor{}, value.storage());
}

// The platform's integer reading of a text: white space, an optional sign, decimal digits;
// anything after them is ignored. Saturates instead of overflowing.
std::int64_t leadingInteger(std::string_view text, bool* sawDigits)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    bool digits = false;
    bool saturated = false;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        digits = true;
        int digit = text[i] - '0';
        if (!saturated) {
            // Tests value * 10 + digit against the maximum without computing it, as signed
            // overflow is undefined. After 922337203685477580 a 7 still fits and gives the
            // maximum, 9223372036854775807, while an 8 saturates.
            if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
                saturated = true;
            } else {
                value = value * 10 + digit;
            }
        }
    }
    if (sawDigits) {
        *sawDigits = digits;
    }
    // The minimum's magnitude is one above the maximum, so "-9223372036854775808" takes this path
    // too and still comes out exact.
    if (saturated) {
        return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    return negative ? -value : value;
}

// Appends to one shared string while it recurses. A dictionary with a = true and b = ("x", 2)
// reads {a = 1; b = ("x", 2); }: commas stand between list items, while each dictionary entry ends
// in "; ". Data shows only its length.
void describeInto(const PlistValue& value, std::string& out)
{
    struct Visitor {
        std::string& out;
        void operator()(const std::string& text) const { out += '"' + text + '"'; }
        void operator()(bool flag) const { out += flag ? "1" : "0"; }
        void operator()(std::int64_t number) const { out += std::to_string(number); }
        void operator()(double number) const { out += std::to_string(number); }
        void operator()(const PlistData& data) const { out += "{length = " + std::to_string(data.bytes.size()) + "}"; }
        void operator()(const PlistDate& date) const { out += std::to_string(date.secondsSince2001); }
        void operator()(const PlistArray& array) const
        {
            out += "(";
            for (size_t i = 0; i < array.size(); ++i) {
                out += i ? ", " : "";
                describeInto(array[i], out);
            }
            out += ")";
        }
        void operator()(const PlistDictionary& dictionary) const
        {
            out += "{";
            for (const auto& [key, item] : dictionary) {
                out += key + " = ";
                describeInto(item, out);
                out += "; ";
            }
            out += "}";
        }
    };
    std::visit(Visitor{out}, value.storage());
}

} // namespace

bool PlistValue::boolValue() const
{
    if (const bool* flag = std::get_if<bool>(&storage_)) {
        return *flag;
    }
    if (const auto* number = std::get_if<std::int64_t>(&storage_)) {
        return *number != 0;
    }
    if (const double* number = std::get_if<double>(&storage_)) {
        return *number != 0;
    }
    if (const std::string* text = string()) {
        size_t i = 0;
        while (i < text->size() && std::isspace(static_cast<unsigned char>((*text)[i]))) {
            ++i;
        }
        if (i < text->size() && ((*text)[i] == '+' || (*text)[i] == '-')) {
            ++i;
        }
        // Leading zeros decide nothing: "007" is judged by its 7 and is true, while "000", like an
        // empty text, runs out of characters and is false.
        while (i < text->size() && (*text)[i] == '0') {
            ++i;
        }
        if (i >= text->size()) {
            return false;
        }
        char c = (*text)[i];
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    return false;
}

std::optional<std::int64_t> PlistValue::integerValue() const
{
    if (const auto* number = std::get_if<std::int64_t>(&storage_)) {
        return *number;
    }
    if (const double* number = std::get_if<double>(&storage_)) {
        // Converting NaN or a value outside the 64-bit range to an integer is undefined, so those
        // cases are settled before the cast. The limits sit slightly inside the range, which ends
        // near 9.223e18, so 9.21e18 already gives the maximum.
        if (std::isnan(*number)) {
            return 0;
        }
        if (*number >= 9.2e18) {
            return std::numeric_limits<std::int64_t>::max();
        }
        if (*number <= -9.2e18) {
            return std::numeric_limits<std::int64_t>::min();
        }
        return static_cast<std::int64_t>(*number);
    }
    if (const bool* flag = std::get_if<bool>(&storage_)) {
        return *flag ? 1 : 0;
    }
    if (const std::string* text = string()) {
        // A text without leading digits gives 0, not none; data, dates, arrays and dictionaries
        // are what give none.
        return leadingInteger(*text, nullptr);
    }
    return std::nullopt;
}

std::optional<PlistValue> parsePropertyList(std::string_view bytes)
{
    // libplist is given the length as a 32-bit number; a longer input would be cut short by the
    // casts below.
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) {
        return std::nullopt;
    }
    // libplist stops the whole process (a failed assertion) when a text or a key it hands out
    // holds a NUL character. Only damaged input has one: in an XML list it is a NUL byte, and a
    // binary list, where any text may hide one, is read through its XML form.
    std::string converted;
    if (plist_is_binary(bytes.data(), static_cast<uint32_t>(bytes.size()))) {
        plist_t binary = nullptr;
        plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &binary);
        OwnedPlist owner(binary);
        if (binary == nullptr) {
            return std::nullopt;
        }
        // converted is declared outside this block because bytes goes on pointing into it until
        // the second parse. The binary tree is no longer needed and is freed at the end of the
        // block.
        converted = xmlPropertyListOf(binary);
        bytes = converted;
    }
    // Placed after the conversion so that it covers both forms and also catches an empty XML text.
    if (bytes.empty() || bytes.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    plist_t root = nullptr;
    plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    OwnedPlist owner(root);
    // A failed parse leaves root null, which fromNode turns into none. The owner frees the tree
    // only after the copy is made.
    return fromNode(root, 0);
}

std::string xmlPropertyList(const PlistValue& value)
{
    OwnedPlist node(toNode(value));
    return xmlPropertyListOf(static_cast<plist_t>(node.get()));
}

std::string describePropertyList(const PlistValue& value)
{
    std::string out;
    describeInto(value, out);
    return out;
}

std::optional<PlistDictionary> readPropertyListDictionary(const std::filesystem::path& path)
{
    auto bytes = readWholeFile(path);
    if (!bytes) {
        return std::nullopt;
    }
    auto value = parsePropertyList(*bytes);
    if (!value || !value->dictionary()) {
        return std::nullopt;
    }
    return *value->dictionary();
}

std::string writePropertyListAtomically(const std::filesystem::path& path, const PlistValue& value, int* systemError)
{
    return writeFileAtomically(path, xmlPropertyList(value), 0644, systemError);
}
