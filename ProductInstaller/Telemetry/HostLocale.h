#pragma once

#include <chrono>
#include <string>

// What the reporting channels tell about the user's language and time zone, read from the
// usual environment (LANGUAGE, LC_ALL, LC_MESSAGES, LANG; TZ) on every call.

// The user's first preferred language as a language tag: "zh-CN" for zh_CN.UTF-8, "en" when
// nothing (or only the C locale) is set.
std::string preferredLanguage();

// The language code of the current locale: "zh" for zh_CN.UTF-8, "en" for the C locale.
std::string localeLanguageCode();

// The local time zone's offset from GMT at the given moment, in seconds (east is positive).
long localZoneOffsetSeconds(std::chrono::system_clock::time_point moment = std::chrono::system_clock::now());

// The local time zone's abbreviation at the given moment ("CET", "GMT+8").
std::string localZoneAbbreviation(std::chrono::system_clock::time_point moment = std::chrono::system_clock::now());
