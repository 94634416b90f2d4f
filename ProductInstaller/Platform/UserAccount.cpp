#include "ProductInstaller/Platform/UserAccount.h"

#include <atomic>
#include <unistd.h>

namespace {

// The id tests chose, or -1 for none (uid_t is unsigned, and (uid_t)-1 is no user's id).
std::atomic<uid_t> chosenUserID{static_cast<uid_t>(-1)};

} // namespace

namespace UserAccount {

bool isAdministrator()
{
    const uid_t chosen = chosenUserID.load();
    return (chosen != static_cast<uid_t>(-1) ? chosen : ::geteuid()) == 0;
}

} // namespace UserAccount

namespace UserAccountTesting {

std::optional<uid_t> setUserID(std::optional<uid_t> id)
{
    const uid_t previous = chosenUserID.exchange(id.value_or(static_cast<uid_t>(-1)));
    return previous == static_cast<uid_t>(-1) ? std::nullopt : std::optional<uid_t>(previous);
}

} // namespace UserAccountTesting
