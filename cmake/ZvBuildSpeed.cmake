# Settings that change how long a build takes, not what it makes.
#
# The linker: lld when it is installed (scripts/setup installs it), which
# links the programs and libraries in about half the processor time of the
# default linker and with the same exported symbols. mold is not used: it
# pulls into a shared library the archive member that defines a symbol named
# by --export-dynamic-symbol (platform's pthread_create), which the default
# linker and lld leave out.
option(ZV_FAST_LINKER "Link with lld when it is installed" ON)
if(ZV_FAST_LINKER)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" ZV_HAVE_LLD)
  if(ZV_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# zv_lighter_test_debug_info(<target>)
# Optimised test programs (RelWithDebInfo) keep their full debug information
# (lines, types, variables) but without GCC's variable-tracking assignments,
# which on the long functions that the test macros expand into cost about a
# tenth of a test file's compile time and up to two fifths on the longest
# (over a minute of processor time for one file), and only make a local
# variable's value in the debugger more often exact in optimised code. Line
# tables, backtraces and types are the same. The libraries and programs keep
# it; without optimisation GCC does not do it anyway.
function(zv_lighter_test_debug_info target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE
      $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<NOT:$<CONFIG:Debug>>>:-fno-var-tracking-assignments>)
  endif()
endfunction()

# The build's size on disk. The three trees of a full test run hold some
# three hundred test programs each, most of them linking the terminal's
# libraries with their debug information; a fresh machine's disk must hold
# them all. Debug sections are written compressed (zlib) by the linker: gdb,
# addr2line and the sanitizers' symbolizer read them as they are, the link
# takes no longer, and an optimised test program is less than half its size.
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,--compress-debug-sections=zlib" ZV_HAVE_COMPRESSED_DEBUG)
if(ZV_HAVE_COMPRESSED_DEBUG)
  add_link_options(-Wl,--compress-debug-sections=zlib)
endif()
# AddressSanitizer keeps a descriptor with pointers for every global and
# string, which a position-independent program must relocate at load: over
# a fifth of a test program's file. The AddressSanitizer tree's programs
# are linked at a fixed address (its libraries stay position-independent).
if(ZV_SANITIZE STREQUAL "address")
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()
