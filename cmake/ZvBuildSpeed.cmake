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
