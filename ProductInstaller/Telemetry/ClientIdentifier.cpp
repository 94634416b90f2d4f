/*
 * Hands out one client identifier: the first value() call reads it from the user defaults, or
 * makes and stores a new one, and later calls return the copy held in memory under the mutex.
 */
#include "ProductInstaller/Telemetry/ClientIdentifier.h"

#include "ProductInstaller/Platform/UserDefaults.h"
#include "ProductInstaller/Platform/Uuid.h"
#include "Support/Log.h"

ClientIdentifier& ClientIdentifier::shared()
{
    // Never destroyed: the reporting channels read it from their threads until the end.
    static auto* identifier = new ClientIdentifier(UserDefaults::standard());
    return *identifier;
}

ClientIdentifier::ClientIdentifier(UserDefaults& defaults, bool announce) : defaults_(defaults), announce_(announce)
{
}

std::string ClientIdentifier::value()
{
    std::lock_guard lock(mutex_);
    if (!value_) {
        auto stored = defaults_.stringForKey(defaultsKey);
        // An empty stored text counts as missing, so a new identifier replaces it instead of being
        // reported empty.
        if (!stored || stored->empty()) {
            stored = makeUpperCaseUuid();
            defaults_.setObject(defaultsKey, *stored);
            if (announce_) {
                SystemLog::writef("New GA user with identifier: %s", stored->c_str());
            }
        }
        value_ = *stored;
    }
    return *value_;
}
