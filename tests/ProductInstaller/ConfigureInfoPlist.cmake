# Writes an installer Info.plist the way the build does, with the configuration values that
# the command line names (cmake -DOUTPUT=… -DPI_PACKAGE_URL=… -P ConfigureInfoPlist.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/../../ProductInstaller/Resources/InstallerConfiguration.cmake)
foreach(name PI_PACKAGE_URL PI_BUNDLE_NAME PI_LAUNCH_SCENE_CODE)
  if(DEFINED OVERRIDE_${name})
    set(${name} "${OVERRIDE_${name}}")
  endif()
endforeach()
pi_configure_info_plist(${OUTPUT})
