/*
 * Keeps the client identifier and the reporting settings, and passes event hits on to whichever
 * sender is set. One mutex guards the cached identifier, the settings and the sender, so calls may
 * come from several threads. event() merges its arguments into a parameter map, which send() wraps
 * in a hit.
 */
#include "ProductInstaller/DataCollection/GoogleReporter/PIGoogleReporter.h"

#include "ProductInstaller/Extensions/DictionaryExtensions.h"
#include "ProductInstaller/Platform/Uuid.h"
#include "ProductInstaller/Platform/UserDefaults.h"

PIGoogleReporter& PIGoogleReporter::shared()
{
    static PIGoogleReporter reporter(UserDefaults::standard());
    return reporter;
}

PIGoogleReporter::PIGoogleReporter(UserDefaults& defaults) : defaults_(defaults) {}

std::string PIGoogleReporter::uuid()
{
    std::lock_guard lock(mutex_);
    // The lookup goes from memory to the defaults and only then to a new UUID; an empty stored
    // text counts as missing. The lock is held throughout, so two first callers cannot make
    // different identifiers.
    if (!uniqueUserIdentifier_) {
        auto stored = defaults_.stringForKey(identifierKey);
        if (!stored || stored->empty()) {
            stored = makeUpperCaseUuid();
            defaults_.setObject(identifierKey, *stored);
        }
        uniqueUserIdentifier_ = *stored;
    }
    return *uniqueUserIdentifier_;
}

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

void PIGoogleReporter::setCustomDimensionArguments(std::vector<std::string> arguments)
{
    std::lock_guard lock(mutex_);
    customDimensionArguments_ = std::move(arguments);
}

void PIGoogleReporter::event(const std::optional<std::string>& category, const std::optional<std::string>& action,
                             const std::optional<std::string>& label, const std::optional<Parameters>& parameters)
{
    Parameters values = parameters.value_or(Parameters());
    setNullableObject(values, category, "ec");
    setNullableObject(values, action, "ea");
    setNullableObject(values, label, "el");
    send("event", std::move(values));
}

PIGoogleReporter::HitSender PIGoogleReporter::setHitSender(HitSender sender)
{
    std::lock_guard lock(mutex_);
    HitSender previous = std::move(sender_);
    sender_ = std::move(sender);
    return previous;
}

void PIGoogleReporter::send(const std::optional<std::string>& hitType, Parameters parameters)
{
    // The sender is copied under the lock and called outside it: the mutex is not recursive, so a
    // sender that calls uuid() would otherwise deadlock.
    HitSender sender;
    {
        std::lock_guard lock(mutex_);
        sender = sender_;
    }
    if (sender) {
        sender(PIGoogleHit{hitType, std::move(parameters)});
    }
}
