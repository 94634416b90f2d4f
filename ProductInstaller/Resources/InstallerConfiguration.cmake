# The configuration of the shipped installer: the values of every Info.plist key. Each value
# here is a default: a setting given to CMake (`cmake -DPI_BUNDLE_NAME="Tally Setup"`) takes its
# place. pi_configure_info_plist(OUTPUT) writes the bundle's Info.plist from Info.plist.in with
# the PI_* variables in scope; a build for another product or another service (the demo
# bundle) starts from the defaults alone (pi_installer_configuration_defaults) and sets the
# variables it changes before calling it.

# pi_installer_setting(NAME DEFAULT): NAME is DEFAULT unless CMake was given NAME.
macro(pi_installer_setting name default)
  list(APPEND PI_INSTALLER_SETTINGS ${name})
  set(PI_INSTALLER_DEFAULT_${name} "${default}")
  if(NOT DEFINED CACHE{${name}})
    set(${name} "${default}")
  endif()
endmacro()

# pi_installer_switch(NAME DEFAULT): a boolean setting, written as <true/> or <false/>.
macro(pi_installer_switch name default)
  pi_installer_setting(${name} ${default})
  list(APPEND PI_INSTALLER_SWITCHES ${name})
endmacro()

set(PI_INSTALLER_SETTINGS)
set(PI_INSTALLER_SWITCHES)
pi_installer_setting(PI_BUNDLE_NAME "Rexa Installer")
pi_installer_setting(PI_BUNDLE_DISPLAY_NAME "Rexa Installer")
pi_installer_setting(PI_BUNDLE_IDENTIFIER "com.folvane.rexa.installer")
pi_installer_setting(PI_BUNDLE_VERSION "${PROJECT_VERSION_MAJOR}")
pi_installer_setting(PI_BUNDLE_SHORT_VERSION "${PROJECT_VERSION}")
pi_installer_setting(PI_PRODUCT_ID "1001")
pi_installer_setting(PI_GA_TRACKER_ID "UA-40123456-1")
pi_installer_setting(PI_INSTALL_APPLICATION_ID "com.folvane.rexa")
pi_installer_setting(PI_INSTALL_APPLICATION_NAME "Rexa")
pi_installer_setting(PI_INSTALL_APPLICATION_VERSION "1.0.0")
pi_installer_setting(PI_VAZ_VERSION "1.0.0")
pi_installer_setting(PI_LAUNCH_SCENE_CODE "home")
pi_installer_switch(PI_DOWNLOAD_IMMEDIATELY false)
pi_installer_setting(PI_CLIPBOARD_KEYWORD "rxapplaunch://")
pi_installer_switch(PI_INSTALL_JUMP true)
pi_installer_setting(PI_PACKAGE_URL "https://download.folvane.com/rexa/Rexa.zip")
pi_installer_setting(PI_SPARE_PACKAGE_URL "")
pi_installer_setting(PI_MINIMUM_SYSTEM_VERSION "11.0.0")
pi_installer_setting(PI_CUSTOMER_SERVICE_URL "https://www.folvane.com/support")
pi_installer_setting(PI_PRIVACY_POLICY_URL "https://www.folvane.com/privacy")
pi_installer_setting(PI_USER_AGREEMENT_URL "https://www.folvane.com/agreement")
pi_installer_setting(PI_PRODUCT_PAGE_URL "https://www.folvane.com/rexa")
pi_installer_setting(PI_BANNER_JUMP_URL "")
pi_installer_setting(PI_SERVICE_BASE_URL "https://api.folvane.com/")
pi_installer_setting(PI_SIDE_REPORT_BASE_URL "https://yapi.folvane.com/mock/")
pi_installer_setting(PI_REDIRECT_BASE_URL "http://go.folvane.com/")
pi_installer_setting(PI_GOOGLE_ANALYTICS_BASE_URL "https://www.google-analytics.com/")
pi_installer_setting(PI_ANALYTICS_SERVER_HOST "sa.folvane.com")
pi_installer_setting(PI_TRUSTED_CA_FILE "")

# The built-in values of every setting, whatever CMake was given: a bundle of its own (the
# demo's) starts from these.
macro(pi_installer_configuration_defaults)
  foreach(setting IN LISTS PI_INSTALLER_SETTINGS)
    set(${setting} "${PI_INSTALLER_DEFAULT_${setting}}")
  endforeach()
endmacro()

function(pi_configure_info_plist output)
  set(template ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/Info.plist.in)
  # A switch is any of CMake's truth values (ON, yes, 1, true, …), written as the property
  # list's boolean; anything else would make the template's <VALUE/> no property list at all.
  foreach(name IN LISTS PI_INSTALLER_SWITCHES)
    string(TOUPPER "${${name}}" value)
    if(value MATCHES "^(1|ON|YES|TRUE|Y)$")
      set(${name} true)
    elseif(value MATCHES "^(0|OFF|NO|FALSE|N)$")
      set(${name} false)
    else()
      message(FATAL_ERROR "${name} is a switch (true or false), not \"${${name}}\"")
    endif()
  endforeach()
  # The values are texts of the deployment (a package address with a query holds "&"): each
  # one the template names is escaped for XML here, in this function's own copy.
  file(READ ${template} text)
  string(REGEX MATCHALL "@PI_[A-Z0-9_]+@" references "${text}")
  list(REMOVE_DUPLICATES references)
  foreach(reference IN LISTS references)
    string(REPLACE "@" "" name "${reference}")
    set(value "${${name}}")
    string(REPLACE "&" "&amp;" value "${value}")
    string(REPLACE "<" "&lt;" value "${value}")
    string(REPLACE ">" "&gt;" value "${value}")
    set(${name} "${value}")
  endforeach()
  configure_file(${template} ${output} @ONLY)
endfunction()
