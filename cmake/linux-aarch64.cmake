# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The entrytable authors
# 64-bit ARM Linux (Debian's g++-aarch64-linux-gnu), tests under qemu-aarch64. No SSE2:
# the byte searches take their eight-byte word path.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(entrytable_cross_triple aarch64-linux-gnu)
set(entrytable_qemu_name aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
