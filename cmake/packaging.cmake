# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The entrytable authors
# Install rules and the target `packages`: a .zip for Windows; a portable .tar.gz and a
# .deb for Linux, made by packaging/pack.sh so that a commit always gives the same
# bytes. Included by the top-level project only.

set(entrytable_docs README.md README.ja.md)
set(ENTRYTABLE_PACKAGE_DIR "${PROJECT_SOURCE_DIR}/build/packages" CACHE PATH "Where the target packages puts them")
# The project has no mailing address of its own yet: whoever publishes the packages
# sets theirs.
set(ENTRYTABLE_MAINTAINER "The entrytable authors <entrytable@example.org>" CACHE STRING
    "Maintainer of the Linux packages, as Name <address>")

if(WIN32)
    # Unpacked where the user likes: everything side by side, the example in its folder.
    install(TARGETS entrytable RUNTIME DESTINATION . COMPONENT portable)
    install(FILES ${entrytable_docs} DESTINATION . COMPONENT portable)
    install(FILES example/input.txt DESTINATION example COMPONENT portable)
    # The guides once more as .txt, which a double-click opens in Notepad: CR LF line
    # ends and a UTF-8 byte order mark, which every Notepad still in use reads right.
    string(ASCII 239 187 191 utf8_bom)
    foreach(guide README README.ja)
        file(READ ${PROJECT_SOURCE_DIR}/${guide}.md text)
        string(REPLACE "\n" "\r\n" text "${text}")
        file(WRITE ${PROJECT_BINARY_DIR}/${guide}.txt "${utf8_bom}${text}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${guide}.md)
        install(FILES ${PROJECT_BINARY_DIR}/${guide}.txt DESTINATION . COMPONENT portable)
    endforeach()
    set(entrytable_target windows-x64)
else()
    include(GNUInstallDirs)
    # The portable .tar.gz holds the static tool; a plain `cmake --install` installs
    # the same. The .deb holds one linked as Debian links its packages (below); it is
    # built and installed only for it.
    install(TARGETS entrytable RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT portable)
    add_executable(entrytable_deb EXCLUDE_FROM_ALL src/main.cpp ${entrytable_sources})
    target_include_directories(entrytable_deb PRIVATE src)
    target_link_libraries(entrytable_deb PRIVATE entrytable_options entrytable_hardening)
    set_target_properties(entrytable_deb PROPERTIES OUTPUT_NAME entrytable RUNTIME_OUTPUT_DIRECTORY deb
                                                    POSITION_INDEPENDENT_CODE ON)
    install(TARGETS entrytable_deb RUNTIME DESTINATION bin COMPONENT deb EXCLUDE_FROM_ALL)
    install(FILES packaging/copyright DESTINATION share/doc/entrytable COMPONENT deb EXCLUDE_FROM_ALL)

    # Debian wants the changelog, the manual pages and any document over 4 KB compressed
    # with gzip -9n (no name, no time stamp), so that the same sources give the same
    # package. The .tar.gz keeps the READMEs as they are, to be read where unpacked.
    foreach(file packaging/changelog packaging/entrytable.1 packaging/entrytable.ja.1 ${entrytable_docs})
        get_filename_component(name ${file} NAME)
        execute_process(COMMAND gzip -9n -c INPUT_FILE ${PROJECT_SOURCE_DIR}/${file}
                        OUTPUT_FILE ${PROJECT_BINARY_DIR}/${name}.gz COMMAND_ERROR_IS_FATAL ANY)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    endforeach()
    foreach(component portable deb)
        if(component STREQUAL "deb")
            set(only_asked EXCLUDE_FROM_ALL)
            list(TRANSFORM entrytable_docs PREPEND ${PROJECT_BINARY_DIR}/ OUTPUT_VARIABLE docs)
            list(TRANSFORM docs APPEND .gz)
        else()
            set(only_asked "")
            set(docs ${entrytable_docs})
        endif()
        install(FILES ${docs} ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION share/doc/entrytable
                COMPONENT ${component} ${only_asked})
        install(FILES example/input.txt DESTINATION share/doc/entrytable/example COMPONENT ${component} ${only_asked})
        install(FILES ${PROJECT_BINARY_DIR}/entrytable.1.gz DESTINATION share/man/man1
                COMPONENT ${component} ${only_asked})
        # man picks it for a Japanese locale (LANG=ja_JP.UTF-8).
        install(FILES ${PROJECT_BINARY_DIR}/entrytable.ja.1.gz DESTINATION share/man/ja/man1 RENAME entrytable.1.gz
                COMPONENT ${component} ${only_asked})
    endforeach()

    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
        set(entrytable_target linux-x86_64)
        set(entrytable_deb_arch amd64)
    elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
        set(entrytable_target linux-aarch64)
        set(entrytable_deb_arch arm64)
    else()
        set(entrytable_target linux-${CMAKE_SYSTEM_PROCESSOR})
        set(entrytable_deb_arch ${CMAKE_SYSTEM_PROCESSOR})
    endif()
endif()

add_custom_target(packages
    COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/pack.sh ${entrytable_target} ${PROJECT_VERSION} ${PROJECT_SOURCE_DIR}
            ${PROJECT_BINARY_DIR} ${ENTRYTABLE_PACKAGE_DIR} ${CMAKE_COMMAND} ${CMAKE_CXX_COMPILER} ${CMAKE_STRIP}
            "${entrytable_deb_arch}" ${ENTRYTABLE_MAINTAINER}
    VERBATIM USES_TERMINAL)
add_dependencies(packages entrytable)
if(TARGET entrytable_deb)
    add_dependencies(packages entrytable_deb)
endif()
