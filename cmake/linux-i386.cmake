# 32-bit x86 Linux with g++ -m32 (Debian's g++-multilib): a build whose size_t, long
# and default off_t are 32 bits wide. The tests run under qemu-i386 (Debian's
# qemu-user), as some kernels, this project's CI machines' among them, refuse to run
# 32-bit programs themselves.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

# GoogleTest's project enables C as well.
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386)
