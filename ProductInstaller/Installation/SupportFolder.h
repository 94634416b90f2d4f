#pragma once

#include "Support/Bundle.h"

// The installer's support folder (the user's application-support folder and the installer's
// bundle identifier), where it caches packages and keeps its reports: made when missing and
// given back to this user when it is not writable, with administrator rights where that
// takes them. Whether it is writable now.
bool elevateApplicationSupportDirectoryAuthority(const Bundle& configuration);
