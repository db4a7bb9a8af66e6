// Internals of the library frame, visible to the library's own code and tests.
#pragma once

#include <string>
#include <string_view>

namespace NS_ZvSys {

// "1.202.0" gives "202": the text between the first and the second full
// stop; empty when either is missing.
std::string VersionTextOf(std::string_view full_version);

// Finds an earlier copy of the library whose module registry this copy then
// uses (module_registry.cpp); at unload, lets go of it. Load and unload
// steps of the frame.
void LinkModuleRegistry();
void UnlinkModuleRegistry();

}  // namespace NS_ZvSys
