#pragma once

// The names the installer and the promotional page share. The page posts JSON text to the
// script message channel `VRClientFunction`; the installer calls the page's global function
// `VRAppInvoke` with one JSON object, both for answers and for its own requests.
namespace BridgeVocabulary {

inline constexpr const char* VRClientFunction = "VRClientFunction";
inline constexpr const char* VRAppInvoke = "VRAppInvoke";

// Actions the page may ask the installer for.
inline constexpr const char* VR_APP_GET_VERSION = "VR_APP_GET_VERSION";
inline constexpr const char* VR_APP_OPEN_BROWSER = "VR_APP_OPEN_BROWSER";
inline constexpr const char* VR_APP_COLLECT_LOG = "VR_APP_COLLECT_LOG";
inline constexpr const char* VR_APP_RESIZE_WINDOW = "VR_APP_RESIZE_WINDOW";
inline constexpr const char* VR_APP_CLOSE_WINDOW = "VR_APP_CLOSE_WINDOW";

// The installer's request to the page: the promotional area has become visible.
inline constexpr const char* VR_APP_SHOW_CONTENT = "VR_APP_SHOW_CONTENT";

} // namespace BridgeVocabulary
