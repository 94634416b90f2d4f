#pragma once

#include <optional>
#include <sys/types.h>

// The account the installer runs under.
namespace UserAccount {

// Whether it is the administrator's (user id 0), who installs for every user of the machine;
// anyone else installs for themself.
bool isAdministrator();

} // namespace UserAccount

// A seam for tests, which run as root on the build machines; a program that merely installs
// never calls it.
namespace UserAccountTesting {

// While set, the user id that isAdministrator looks at in place of the process's effective
// one; none puts the process's own back. Returns the id set before.
std::optional<uid_t> setUserID(std::optional<uid_t> id);

} // namespace UserAccountTesting
