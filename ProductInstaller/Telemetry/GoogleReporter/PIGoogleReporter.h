#pragma once

#include "Support/Bundle.h"
#include "Support/URL.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class ClientIdentifier;

// One Google Analytics hit: its type ("event") and its parameters ("ec", "ea", "el", …).
struct PIGoogleHit {
    std::optional<std::string> hitType;
    std::map<std::string, std::string> parameters;
};

// The Google Analytics reporter. Every hit carries the installer's client identifier
// (ClientIdentifier) as "cid". Hits are handed to the hit sender: the shared reporter's sends
// each one as a GET request of the Measurement Protocol (version 1) to "collect?" below the
// configured base; a reporter made by hand drops hits until a sender is set.
class PIGoogleReporter {
public:
    using Parameters = std::map<std::string, std::string>;
    using HitSender = std::function<void(const PIGoogleHit&)>;

    // Made on first use from the installer's bundle and client identifier, sending over HTTP
    // when the channel is on (see TrackingConsent.h).
    static PIGoogleReporter& shared();

    // A reporter of the given installer bundle (its name, identifier, version and collection
    // base address) and client identifier, which must outlive it.
    PIGoogleReporter(ClientIdentifier& clientIdentifier, const Bundle& bundle);

    void configure(const std::string& trackerId);
    std::string trackerId() const;
    void setCustomDimensionArguments(std::vector<std::string> arguments);

    // Both start set.
    bool quietMode() const;
    void setQuietMode(bool quiet);
    bool anonymizeIP() const;
    void setAnonymizeIP(bool anonymize);

    // "Mozilla/5.0 (Macintosh; …) AppleWebKit/603.2.4 (KHTML, like Gecko) Name/Version" until
    // the front end hands over its web view's navigator.userAgent (an empty text is ignored).
    std::string userAgent() const;
    void setUserAgent(const std::string& userAgent);
    // "0x0" until the front end gives the main screen's size in points ("%ldx%ld").
    std::string screenResolution() const;
    void setScreenResolution(long width, long height);

    // An event hit: the parameters plus "ec", "ea", "el", each only when given.
    void event(const std::optional<std::string>& category, const std::optional<std::string>& action,
               const std::optional<std::string>& label, const std::optional<Parameters>& parameters = std::nullopt);
    // A screen view: "cd" = the name.
    void screenView(const std::string& name, const std::optional<Parameters>& parameters = std::nullopt);
    // No hit type; "sc" = "start" or "end", "dp" = the application's name.
    void session(bool start, const std::optional<Parameters>& parameters = std::nullopt);
    // "exd" = the description, "exf" = 1 or 0.
    void exception(const std::string& description, bool isFatal,
                   const std::optional<Parameters>& parameters = std::nullopt);
    // Hands one hit to the hit sender.
    void send(const std::optional<std::string>& hitType, Parameters parameters);

    // Replaces where hits go; returns the sender that was set before.
    HitSender setHitSender(HitSender sender);

    // What a hit carries: the reporter's own parameters ("tid", "aid", "cid", "an", "av",
    // "ua", "ul", "sr", "v", "t", "cd1"…, "aip"), then the hit's, which replace any of the
    // same name. None without a tracker identifier (logged).
    std::optional<Parameters> hitParameters(const PIGoogleHit& hit);
    // "collect?" with every parameter, its value percent-encoded so that each character
    // arrives as it was given, resolved against the collection base; none without a base.
    std::optional<URL> generateUrl(const Parameters& parameters) const;
    // The hit sender of the shared reporter: sends the hit's address with GET; a transport
    // error is logged, the answer is not looked at.
    void sendOverHttp(const PIGoogleHit& hit);

private:
    ClientIdentifier& clientIdentifier_;
    mutable std::mutex mutex_;
    std::string trackerId_;
    std::vector<std::string> customDimensionArguments_;
    HitSender sender_;

    std::optional<URL> baseURL_;
    std::optional<std::string> appName_;
    std::optional<std::string> appIdentifier_;
    std::optional<std::string> appVersion_;
    std::string userLanguage_;
    std::string screenResolution_ = "0x0";
    std::string userAgent_;
    bool quietMode_ = true;
    bool anonymizeIP_ = true;
    std::optional<std::filesystem::path> trustedCAFile_;
};
