# Install layout and the Debian package.
#
#   bin/boxvisor                  launcher: prepares the user's start folder, then runs the program
#   lib/boxvisor/                 the program and every module it loads from beside itself
#   share/boxvisor/defaults/      what a user's start folder gets on the first start
#   share/applications, share/metainfo, share/icons/hicolor   desktop integration
include(GNUInstallDirs)
# Installing and packaging take what is built; they do not build every test program first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

set(BOXVISOR_APP_ID org.boxvisor.Boxvisor)
set(BOXVISOR_LIBDIR lib/boxvisor)
set(BOXVISOR_DATADIR ${CMAKE_INSTALL_DATADIR}/boxvisor)
# A published package points its AppStream screenshot at the copy it serves
# (packaging/screenshots/main-window.png).
set(BOXVISOR_SCREENSHOT_URL "https://boxvisor.example/screenshots/main-window.png"
    CACHE STRING "Where the AppStream metadata says the main window's screenshot is served")
set(BOXVISOR_SCREENSHOT_WIDTH 515)
set(BOXVISOR_SCREENSHOT_HEIGHT 426)

set(pkg ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS boxvisor RUNTIME DESTINATION ${BOXVISOR_LIBDIR})
install(TARGETS boxvisor_pim boxvisor_keyring boxvisor_web boxvisor_curl boxvisor_phonenumber boxvisor_print boxvisor_callmonitor LIBRARY DESTINATION ${BOXVISOR_LIBDIR})

configure_file(${pkg}/boxvisor-launcher.sh.in ${PROJECT_BINARY_DIR}/packaging/boxvisor @ONLY)
install(PROGRAMS ${PROJECT_BINARY_DIR}/packaging/boxvisor DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${PROJECT_SOURCE_DIR}/demo/SMSProvider.txt DESTINATION ${BOXVISOR_DATADIR}/defaults)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/demo/Logos DESTINATION ${BOXVISOR_DATADIR}/defaults)

install(FILES ${pkg}/${BOXVISOR_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${pkg}/${BOXVISOR_APP_ID}.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/packaging/${BOXVISOR_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/${BOXVISOR_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 22 24 32 48 64 128 256)
    install(FILES ${pkg}/icons/${size}x${size}/${BOXVISOR_APP_ID}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${pkg}/icons/${BOXVISOR_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The Debian package. dpkg-shlibdeps finds what the program and its modules link; the libraries
# it opens by name at run time (dlopen) are invisible to it, so each such file is looked up
# here and the package that ships it becomes a dependency.
set(BOXVISOR_DLOPENED libcapi20.so.3
    CACHE STRING "Libraries the program opens by name at run time")
set(runtime_depends "")
find_program(DPKG_QUERY dpkg-query)
foreach(soname ${BOXVISOR_DLOPENED})
    find_library(dlopened_${soname} NAMES ${soname} NO_CACHE)
    if(DPKG_QUERY AND dlopened_${soname})
        file(REAL_PATH ${dlopened_${soname}} real)
        execute_process(COMMAND ${DPKG_QUERY} -S ${real} OUTPUT_VARIABLE owner ERROR_QUIET
                        OUTPUT_STRIP_TRAILING_WHITESPACE)
        # "libcapi20-3:amd64: /usr/lib/..." -> libcapi20-3
        string(REGEX REPLACE "[:,].*" "" owner "${owner}")
        if(owner)
            list(APPEND runtime_depends ${owner})
            continue()
        endif()
    endif()
    message(STATUS "Debian package: no package found for ${soname}; it is left out of the dependencies")
endforeach()
list(REMOVE_DUPLICATES runtime_depends)
string(REPLACE ";" ", " runtime_depends "${runtime_depends}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME boxvisor)
set(CPACK_PACKAGE_VENDOR "Boxvisor")
set(CPACK_PACKAGE_CONTACT "Boxvisor developers <boxvisor@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop companion for an Enigma 1 satellite receiver")
set(CPACK_PACKAGE_INSTALL_DIRECTORY boxvisor)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${runtime_depends}")
set(CPACK_PACKAGE_DESCRIPTION "Shows incoming ISDN calls on the TV, keeps the receiver's recording timers,
sends SMS over ISDN and announces mail and reminders on the TV.")
include(CPack)
