#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class UserDefaults;

// One Google Analytics hit: its type ("event") and its parameters ("ec", "ea", "el", …).
struct PIGoogleHit {
    std::optional<std::string> hitType;
    std::map<std::string, std::string> parameters;
};

// The Google Analytics reporter and the keeper of the installer's client identifier.
//
// The client identifier is an upper-case UUID made once per user and kept in the user
// defaults; every reporting channel carries it. Hits are handed to the hit sender; until a
// sender is set, hits are dropped.
class PIGoogleReporter {
public:
    using Parameters = std::map<std::string, std::string>;
    using HitSender = std::function<void(const PIGoogleHit&)>;

    static constexpr const char* identifierKey = "co.tremiq.GoogleReporter.uniqueUserIdentifier";

    static PIGoogleReporter& shared();

    explicit PIGoogleReporter(UserDefaults& defaults);

    // The client identifier; made and stored on first use.
    std::string uuid();

    void configure(const std::string& trackerId);
    std::string trackerId() const;
    void setCustomDimensionArguments(std::vector<std::string> arguments);

    // An event hit: the parameters plus "ec", "ea", "el", each only when given.
    void event(const std::optional<std::string>& category, const std::optional<std::string>& action,
               const std::optional<std::string>& label, const std::optional<Parameters>& parameters = std::nullopt);

    // Replaces where hits go; returns the sender that was set before.
    HitSender setHitSender(HitSender sender);

private:
    void send(const std::optional<std::string>& hitType, Parameters parameters);

    UserDefaults& defaults_;
    mutable std::mutex mutex_;
    std::optional<std::string> uniqueUserIdentifier_;
    std::string trackerId_;
    std::vector<std::string> customDimensionArguments_;
    HitSender sender_;
};
