// The property-list reader: Info.plist, user defaults, the slice cache record "temp.plist",
// the resume record and the seal of a bundle are all read through parsePropertyList.
//
// Whatever the bytes, reading must not crash; every value read must answer the accessors the
// configuration readers use; and what the writer makes of a value must read back as the same
// value (the writer is what stores defaults and records that are read again later).

#include "Support/PropertyList.h"
#include "fuzz/FuzzSupport/Sandbox.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// NaN reals compare unequal to themselves; compare such values by their kind only.
bool sameValue(const PlistValue& a, const PlistValue& b)
{
    if (a.storage().index() != b.storage().index()) {
        return false;
    }
    if (const double* x = std::get_if<double>(&a.storage())) {
        const double y = std::get<double>(b.storage());
        return (std::isnan(*x) && std::isnan(y)) || *x == y;
    }
    if (const PlistArray* array = a.array()) {
        const PlistArray& other = *b.array();
        if (array->size() != other.size()) {
            return false;
        }
        for (size_t i = 0; i < array->size(); ++i) {
            if (!sameValue((*array)[i], other[i])) {
                return false;
            }
        }
        return true;
    }
    if (const PlistDictionary* dictionary = a.dictionary()) {
        const PlistDictionary& other = *b.dictionary();
        if (dictionary->size() != other.size()) {
            return false;
        }
        for (auto it = dictionary->begin(), jt = other.begin(); it != dictionary->end(); ++it, ++jt) {
            if (it->first != jt->first || !sameValue(it->second, jt->second)) {
                return false;
            }
        }
        return true;
    }
    return a == b;
}

void touchAccessors(const PlistValue& value)
{
    (void)value.boolValue();
    (void)value.integerValue();
    if (const PlistArray* array = value.array()) {
        for (const auto& item : *array) {
            touchAccessors(item);
        }
    }
    if (const PlistDictionary* dictionary = value.dictionary()) {
        for (const auto& [key, item] : *dictionary) {
            touchAccessors(item);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto value = parsePropertyList(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!value) {
        return 0;
    }
    touchAccessors(*value);
    (void)describePropertyList(*value);
    const std::string written = xmlPropertyList(*value);
    auto reread = parsePropertyList(written);
    if (!reread) {
        fuzzFinding("the writer's text does not read back:\n" + written);
    }
    if (!sameValue(*value, *reread)) {
        fuzzFinding("the writer's text reads back as another value:\n" + written);
    }
    return 0;
}
