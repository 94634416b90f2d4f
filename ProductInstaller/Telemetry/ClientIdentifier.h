#pragma once

#include <mutex>
#include <optional>
#include <string>

class UserDefaults;

// The installer's client identifier: an upper-case UUID with hyphens, made once per user and
// kept in the user defaults, so that every later run of the installer carries the same one.
// Every reporting channel and the runtime service request carry it ("client_sign", "cid").
// Safe to use from any thread.
class ClientIdentifier {
public:
    // The user-defaults key it is kept under (the name the reports' first version gave it).
    static constexpr const char* defaultsKey = "co.tremiq.GoogleReporter.uniqueUserIdentifier";

    // The identifier of the installer's own user defaults.
    static ClientIdentifier& shared();

    // Kept in the given defaults. When `announce` is set, making a new identifier is logged
    // ("New GA user with identifier: …").
    explicit ClientIdentifier(UserDefaults& defaults, bool announce = false);

    // The identifier; made and stored on first use when the defaults hold none.
    std::string value();

private:
    UserDefaults& defaults_;
    const bool announce_;
    std::mutex mutex_;
    std::optional<std::string> value_;
};
