#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <string_view>
#include <vector>

// A batch of analytics events as the event tracker posts it: a form body
// "data_list=<base64>&gzip=1" whose data_list is the base64 of a JSON array of events,
// gzip-compressed first when gzip is 1.
struct AnalyticsBatch {
    std::vector<nlohmann::json> events;
    std::string error; // what made the body unreadable; empty when it was read
};

AnalyticsBatch decodeAnalyticsBatch(std::string_view formBody);

// The fields of an application/x-www-form-urlencoded body ("+" is a space, %XX a byte).
std::map<std::string, std::string> parseFormBody(std::string_view body);

// The bytes of a gzip stream; none when it is damaged or would grow beyond `limit`.
std::optional<std::string> gunzip(std::string_view compressed, size_t limit);
