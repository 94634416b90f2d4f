#pragma once

#include <string>

// The maker's promotional page, the one the installer shows above its progress panel. It
// speaks the installer's page bridge: asks the installer for its version and shows it, shows
// its content once the installer sends "VR_APP_SHOW_CONTENT" (at once when it is opened
// outside the installer), and offers a link that the installer opens in the browser
// ("VR_APP_OPEN_BROWSER").
//
// What it received is kept for whoever looks into the page: `received` holds every object
// the installer handed to its `VRAppInvoke`, oldest first, and `presses` the page
// coordinates of every mouse press. `post(action, params)` sends a request of its own and
// returns its session identifier.
const std::string& promotionPageHtml();
