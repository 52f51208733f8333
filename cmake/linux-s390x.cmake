# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The entrytable authors
# IBM Z Linux (Debian's g++-s390x-linux-gnu), tests under qemu-s390x: the one big-endian
# build, which proves the word search's big-endian branch and every byte the tool
# writes there.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(entrytable_cross_triple s390x-linux-gnu)
set(entrytable_qemu_name s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
