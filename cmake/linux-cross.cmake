# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The entrytable authors
# Shared by the Linux cross builds: Debian's cross compiler for the triple the including
# file sets and, where it names one, the qemu-user emulator that runs the tests.
# Debian's crossbuild packages put each target's C library and libstdc++ under
# /usr/TRIPLE, where qemu finds them with -L.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${entrytable_cross_triple}-gcc)  # GoogleTest's project enables C as well
set(CMAKE_CXX_COMPILER ${entrytable_cross_triple}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${entrytable_cross_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(entrytable_qemu_name)
    set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${entrytable_qemu_name} -L /usr/${entrytable_cross_triple})
endif()
