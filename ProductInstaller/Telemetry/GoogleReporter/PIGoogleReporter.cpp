/*
 * Builds Google Analytics hits and passes them to a replaceable sender. event(), screenView(),
 * session() and exception() turn their arguments into a parameter map and go through send(), which
 * drops the hit when no sender is set. The shared reporter's sender, sendOverHttp(), merges in the
 * reporter's own parameters, builds the address and starts the request. One mutex guards the
 * settings that can change after construction. A tracker identifier has to be configured before
 * the first hit, or hitParameters() refuses it.
 */
#include "ProductInstaller/Telemetry/GoogleReporter/PIGoogleReporter.h"

#include "ProductInstaller/Configuration/InstallerConfiguration.h"
#include "ProductInstaller/Platform/SystemVersion.h"
#include "ProductInstaller/Telemetry/ClientIdentifier.h"
#include "ProductInstaller/Telemetry/GoogleReporter/DictionaryExtensions.h"
#include "ProductInstaller/Telemetry/HostLocale.h"
#include "ProductInstaller/Telemetry/TelemetryRequests.h"
#include "ProductInstaller/Telemetry/TrackingConsent.h"
#include "Support/Log.h"
#include "Support/PercentEncoding.h"

#include <algorithm>

namespace {

// The user agent of a browser on the original platform, carrying the installer's name and
// version, for as long as no web view has told its own.
std::string fallbackUserAgent(const std::optional<std::string>& appName, const std::optional<std::string>& appVersion)
{
    // The user agent writes the system version with underscores: "10.12.6" becomes "10_12_6".
    std::string system = operatingSystemVersionString();
    std::replace(system.begin(), system.end(), '.', '_');
    return "Mozilla/5.0 (Macintosh; Intel Mac OS X " + system + ") AppleWebKit/603.2.4 (KHTML, like Gecko) " +
           appName.value_or("(null)") + "/" + appVersion.value_or("(null)");
}

} // namespace

PIGoogleReporter& PIGoogleReporter::shared()
{
    // Never destroyed: hits are sent from the worker and from requests' threads until the very end.
    static PIGoogleReporter* reporter = [] {
        auto* made = new PIGoogleReporter(ClientIdentifier::shared(), Bundle::main());
        // With the channel off (no tracker identifier or address, or the user opted out) the
        // shared reporter has no sender: every hit is dropped where it is made.
        if (reportingChannels(Bundle::main()).googleAnalytics) {
            // Capturing the raw pointer is sound because the shared reporter is never destroyed.
            made->setHitSender([made](const PIGoogleHit& hit) { made->sendOverHttp(hit); });
        }
        return made;
    }();
    return *reporter;
}

// Members are initialised in the order the class declares them, so appName_ and appVersion_ must
// stay declared before userAgent_, which is built from them.
PIGoogleReporter::PIGoogleReporter(ClientIdentifier& clientIdentifier, const Bundle& bundle)
    : clientIdentifier_(clientIdentifier), baseURL_(googleAnalyticsBaseURL(bundle)), appName_(bundleName(bundle)),
      appIdentifier_(bundleID(bundle)), appVersion_(bundleShortVersion(bundle)), userLanguage_(preferredLanguage()),
      userAgent_(fallbackUserAgent(appName_, appVersion_)), trustedCAFile_(trustedCAFile(bundle))
{
}

// An empty identifier is accepted here, but hitParameters() then returns nothing until another one
// is set.
void PIGoogleReporter::configure(const std::string& trackerId)
{
    std::lock_guard lock(mutex_);
    trackerId_ = trackerId;
}

std::string PIGoogleReporter::trackerId() const
{
    std::lock_guard lock(mutex_);
    return trackerId_;
}

// Replaces the whole list; an argument's position decides its parameter name.
void PIGoogleReporter::setCustomDimensionArguments(std::vector<std::string> arguments)
{
    std::lock_guard lock(mutex_);
    customDimensionArguments_ = std::move(arguments);
}

bool PIGoogleReporter::quietMode() const
{
    std::lock_guard lock(mutex_);
    return quietMode_;
}

void PIGoogleReporter::setQuietMode(bool quiet)
{
    std::lock_guard lock(mutex_);
    quietMode_ = quiet;
}

bool PIGoogleReporter::anonymizeIP() const
{
    std::lock_guard lock(mutex_);
    return anonymizeIP_;
}

void PIGoogleReporter::setAnonymizeIP(bool anonymize)
{
    std::lock_guard lock(mutex_);
    anonymizeIP_ = anonymize;
}

std::string PIGoogleReporter::userAgent() const
{
    std::lock_guard lock(mutex_);
    return userAgent_;
}

void PIGoogleReporter::setUserAgent(const std::string& userAgent)
{
    if (userAgent.empty()) {
        return;
    }
    std::lock_guard lock(mutex_);
    userAgent_ = userAgent;
}

std::string PIGoogleReporter::screenResolution() const
{
    std::lock_guard lock(mutex_);
    return screenResolution_;
}

void PIGoogleReporter::setScreenResolution(long width, long height)
{
    std::lock_guard lock(mutex_);
    screenResolution_ = std::to_string(width) + "x" + std::to_string(height);
}

// The named arguments are stored after the caller's parameters, so a given category replaces an
// "ec" among them, while a missing one leaves that entry alone.
void PIGoogleReporter::event(const std::optional<std::string>& category, const std::optional<std::string>& action,
                             const std::optional<std::string>& label, const std::optional<Parameters>& parameters)
{
    Parameters values = parameters.value_or(Parameters());
    setNullableObject(values, category, "ec");
    setNullableObject(values, action, "ea");
    setNullableObject(values, label, "el");
    send("event", std::move(values));
}

void PIGoogleReporter::screenView(const std::string& name, const std::optional<Parameters>& parameters)
{
    Parameters values = parameters.value_or(Parameters());
    values["cd"] = name;
    send("screenView", std::move(values));
}

// Passes no hit type, so "t" is left out of the hit unless the caller's parameters hold one.
void PIGoogleReporter::session(bool start, const std::optional<Parameters>& parameters)
{
    Parameters values = parameters.value_or(Parameters());
    values["sc"] = start ? "start" : "end";
    setNullableObject(values, appName_, "dp");
    send(std::nullopt, std::move(values));
}

void PIGoogleReporter::exception(const std::string& description, bool isFatal,
                                 const std::optional<Parameters>& parameters)
{
    Parameters values = parameters.value_or(Parameters());
    values["exd"] = description;
    values["exf"] = isFatal ? "1" : "0";
    send("exception", std::move(values));
}

// Returning the old sender lets a caller put it back later. A hit whose send() has already copied
// the old sender can still reach it after this call.
PIGoogleReporter::HitSender PIGoogleReporter::setHitSender(HitSender sender)
{
    std::lock_guard lock(mutex_);
    HitSender previous = std::move(sender_);
    sender_ = std::move(sender);
    return previous;
}

void PIGoogleReporter::send(const std::optional<std::string>& hitType, Parameters parameters)
{
    HitSender sender;
    {
        // The sender is copied under the lock but called outside it: sendOverHttp() locks the same
        // mutex again through hitParameters() and quietMode(), which would deadlock if it were
        // still held.
        std::lock_guard lock(mutex_);
        sender = sender_;
    }
    if (sender) {
        sender(PIGoogleHit{hitType, std::move(parameters)});
    }
}

std::optional<PIGoogleReporter::Parameters> PIGoogleReporter::hitParameters(const PIGoogleHit& hit)
{
    // Fetched before locking, so that this mutex is not held while the identifier takes its own
    // lock and perhaps reads or writes the user defaults.
    const std::string clientIdentifier = clientIdentifier_.value();
    std::lock_guard lock(mutex_);
    if (trackerId_.empty()) {
        SystemLog::write("GoogleReporter event ignored.");
        SystemLog::write("You must set your tracker ID UA-XXXXX-XX with GoogleReporter.configure()");
        return std::nullopt;
    }
    Parameters parameters = {
        {"tid", trackerId_},   {"cid", clientIdentifier}, {"ua", userAgent_},
        {"ul", userLanguage_}, {"sr", screenResolution_}, {"v", "1"},
    };
    setNullableObject(parameters, appIdentifier_, "aid");
    setNullableObject(parameters, appName_, "an");
    setNullableObject(parameters, appVersion_, "av");
    // An empty hit type is treated like a missing one.
    if (hit.hitType && !hit.hitType->empty()) {
        parameters["t"] = *hit.hitType;
    }
    // Numbering starts at 1: of two arguments, index 0 becomes "cd1" and index 1 becomes "cd2".
    for (size_t index = 0; index < customDimensionArguments_.size(); ++index) {
        parameters["cd" + std::to_string(index + 1)] = customDimensionArguments_[index];
    }
    if (anonymizeIP_) {
        parameters["aip"] = "1";
    }
    // Has to come last for the hit's values to win: a hit carrying "aip" = "0" replaces the "1"
    // set just above.
    for (const auto& [key, value] : hit.parameters) {
        parameters[key] = value;
    }
    return parameters;
}

std::optional<URL> PIGoogleReporter::generateUrl(const Parameters& parameters) const
{
    if (!baseURL_) {
        return std::nullopt;
    }
    // Only the unreserved characters stand as they are: a value holding "&", "=", "+" or "/"
    // reaches the collector whole instead of splitting or changing the query.
    std::string relative = "collect?";
    // The map yields its keys in sorted order. With "ec" = "A&B" and "v" = "1" the text grows to
    // "collect?ec=A%26B&v=1&".
    for (const auto& [key, value] : parameters) {
        relative += percentEncode(key, AllowedCharacters::Unreserved) + "=" +
                    percentEncode(value, AllowedCharacters::Unreserved) + "&";
    }
    // Removes the "&" left after the last pair; for an empty map it removes the "?" instead,
    // leaving "collect".
    relative.pop_back();
    return baseURL_->resolve(relative);
}

void PIGoogleReporter::sendOverHttp(const PIGoogleHit& hit)
{
    auto parameters = hitParameters(hit);
    if (!parameters) {
        return;
    }
    auto url = generateUrl(*parameters);
    if (!url) {
        SystemLog::write("GoogleReporter has no collection address; the hit is dropped.");
        return;
    }
    // Quiet mode silences this log line alone; the hit is sent either way.
    if (!quietMode()) {
        SystemLog::writef("Sending GA Report: %s", url->absoluteString().c_str());
    }
    HttpRequest request;
    request.url = url->absoluteString();
    request.extraCAFile = trustedCAFile_;
    // The callback captures nothing, so it does not depend on the reporter when the result
    // arrives.
    TelemetryRequests::start(std::move(request), [](HttpResult result) {
        if (result.failure) {
            SystemLog::write(result.failure->message);
        }
    });
}
