/*
 * Works out the user's language and the local time zone from the process environment and the C
 * library, keeping no state of its own. Both language functions rely on messagesLocale(), which
 * picks one variable and has localeName() cut it down to the bare name. The zone functions read
 * fields of the broken-down time that localTime() makes.
 */
#include "ProductInstaller/Telemetry/HostLocale.h"

#include <cstdlib>
#include <ctime>
#include <optional>

namespace {

std::optional<std::string> variable(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

// "zh_CN.UTF-8@pinyin" → "zh_CN"; the C and POSIX locales name no language.
std::optional<std::string> localeName(std::string text)
{
    text = text.substr(0, text.find_first_of(".@"));
    if (text.empty() || text == "C" || text == "POSIX") {
        return std::nullopt;
    }
    return text;
}

// The locale that messages are shown in: LC_ALL, else LC_MESSAGES, else LANG.
std::optional<std::string> messagesLocale()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (auto value = variable(name)) {
            // The first variable that is set decides, even if it names no language: LC_ALL=C with
            // LANG=de_DE.UTF-8 gives none, not "de_DE".
            return localeName(*value);
        }
    }
    return std::nullopt;
}

std::tm localTime(std::chrono::system_clock::time_point moment)
{
    ::tzset();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    std::tm parts{};
    ::localtime_r(&seconds, &parts);
    return parts;
}

} // namespace

std::string preferredLanguage()
{
    std::optional<std::string> name;
    // LANGUAGE lists the preferred languages in order, but only counts with a locale set.
    if (auto list = variable("LANGUAGE"); list && messagesLocale()) {
        // "de_AT:fr" gives "de_AT"; a first entry that names no language falls back to the
        // messages locale.
        name = localeName(list->substr(0, list->find(':')));
    }
    if (!name) {
        name = messagesLocale();
    }
    if (!name) {
        return "en";
    }
    std::string tag = *name;
    for (char& c : tag) {
        if (c == '_') {
            c = '-';
        }
    }
    return tag;
}

std::string localeLanguageCode()
{
    auto name = messagesLocale();
    // A name without "_" is returned whole, since find() then gives npos.
    return name ? name->substr(0, name->find('_')) : std::string("en");
}

long localZoneOffsetSeconds(std::chrono::system_clock::time_point moment)
{
    return localTime(moment).tm_gmtoff;
}

std::string localZoneAbbreviation(std::chrono::system_clock::time_point moment)
{
    const std::tm parts = localTime(moment);
    return parts.tm_zone ? std::string(parts.tm_zone) : std::string();
}
