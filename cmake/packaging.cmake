# Install rules and CPack settings: a .zip for Windows; a .tar.gz and a .deb for Linux.
# Included by the top-level project only.

set(entrytable_docs README.md README.ja.md)

if(WIN32)
    # Unpacked where the user likes: everything side by side, the example in its folder.
    install(TARGETS entrytable RUNTIME DESTINATION .)
    install(FILES ${entrytable_docs} DESTINATION .)
    install(FILES example/input.txt DESTINATION example)
    # The guides once more as .txt, which a double-click opens in Notepad: CR LF line
    # ends and a UTF-8 byte order mark, which every Notepad still in use reads right.
    string(ASCII 239 187 191 utf8_bom)
    foreach(guide README README.ja)
        file(READ ${PROJECT_SOURCE_DIR}/${guide}.md text)
        string(REPLACE "\n" "\r\n" text "${text}")
        file(WRITE ${PROJECT_BINARY_DIR}/${guide}.txt "${utf8_bom}${text}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${guide}.md)
        install(FILES ${PROJECT_BINARY_DIR}/${guide}.txt DESTINATION .)
    endforeach()
    set(entrytable_target windows-x64)
else()
    include(GNUInstallDirs)
    install(TARGETS entrytable RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${entrytable_docs} packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
    install(FILES example/input.txt DESTINATION ${CMAKE_INSTALL_DOCDIR}/example)

    # Debian wants the changelog and the manual page compressed with gzip -9n (no
    # name, no time stamp), so that the same sources give the same package.
    find_program(ENTRYTABLE_GZIP gzip)
    if(ENTRYTABLE_GZIP)
        foreach(file changelog entrytable.1 entrytable.ja.1)
            execute_process(COMMAND ${ENTRYTABLE_GZIP} -9n -c INPUT_FILE ${PROJECT_SOURCE_DIR}/packaging/${file}
                            OUTPUT_FILE ${PROJECT_BINARY_DIR}/${file}.gz COMMAND_ERROR_IS_FATAL ANY)
            set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS packaging/${file})
        endforeach()
        install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
        install(FILES ${PROJECT_BINARY_DIR}/entrytable.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
        # man picks it for a Japanese locale (LANG=ja_JP.UTF-8).
        install(FILES ${PROJECT_BINARY_DIR}/entrytable.ja.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/ja/man1
                RENAME entrytable.1.gz)
    endif()
    # Only the .deb holds this (see packaging/cpack-project.cmake).
    install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
            RENAME entrytable COMPONENT debian)

    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
        set(entrytable_target linux-x86_64)
        set(entrytable_deb_arch amd64)
    elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
        set(entrytable_target linux-aarch64)
        set(entrytable_deb_arch arm64)
    else()
        set(entrytable_target ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
    endif()
endif()

set(CPACK_PACKAGE_NAME entrytable)
set(CPACK_PACKAGE_VENDOR "The entrytable authors")
# The project has no mailing address of its own yet: whoever publishes the packages
# sets theirs.
set(ENTRYTABLE_MAINTAINER "The entrytable authors <entrytable@example.org>" CACHE STRING
    "Maintainer of the Linux packages, as Name <address>")
set(CPACK_PACKAGE_CONTACT "${ENTRYTABLE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turns Shift_JIS entry listings into table rows")
set(CPACK_PACKAGE_FILE_NAME entrytable-${PROJECT_VERSION}-${entrytable_target})
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack-project.cmake)
if(WIN32)
    set(CPACK_GENERATOR ZIP)
    # Windows' own "Extract all" makes the folder, named after the zip.
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
    set(CPACK_GENERATOR TGZ DEB)
endif()

# A native Debian package: its version is the project's, without a Debian revision.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(entrytable_deb_arch)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${entrytable_deb_arch})
endif()
# The long description, under the summary; CPack indents it as Debian's control file
# wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "entrytable reads input.txt in the current directory, a listing of
entries kept as Shift_JIS text with DOS line ends, and writes output.txt
beside it: one table row per entry, |001|value|value|value|, with CR LF
line breaks. It never decodes the text; bytes are compared and copied as
they are.

The binary is linked statically, so it depends on no other package.")

include(CPack)
