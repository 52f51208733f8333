# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The entrytable authors
# 32-bit x86 Linux (Debian's g++-i686-linux-gnu): a build whose size_t, long and default
# off_t are 32 bits wide. An x86-64 kernel runs it natively, but the host has no 32-bit
# dynamic loader (that is g++-multilib's, which Debian will not install beside the
# other cross compilers), so the tests are linked statically, like the tool.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(entrytable_cross_triple i686-linux-gnu)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
