#pragma once

#include <optional>

// Stores the value under the key when there is one; a missing value leaves the map as it
// was, an earlier entry for the key included.
template <typename Map, typename Value, typename Key>
void setNullableObject(Map& map, const std::optional<Value>& value, const Key& key)
{
    if (value) {
        map.insert_or_assign(key, *value);
    }
}
