// The launcher's user profiles: profile name to profile text (the router's
// ROUTEINFO lines), ordered by name byte for byte, and their archive, kept
// as the settings value "UsersProfiles":
//   int32 count, then for each profile in name order its name and its text
//   as archive strings (base/serial_archive.h: 1-, 3-, 7- or 15-byte length
//   prefixes; a wide string, marked 0xFF 0xFFFE, is read as UTF-16 and
//   converted to the ANSI code page).
// Loading trusts nothing: a negative count, a count the bytes left cannot
// hold or a string past the end throws CArchiveException, and nothing is
// read past the bytes given.
#pragma once

#include <map>
#include <string>
#include <string_view>

class CArchive;

using LauncherProfiles = std::map<std::string, std::string>;

// Loads (the map emptied first; a repeated name keeps its first text) or
// stores, as the archive's mode says.
void SerializeProfiles(CArchive& ar, LauncherProfiles& profiles);

// The archive's bytes into `out` (true), or false with `out` empty.
bool LoadProfileArchive(std::string_view bytes, LauncherProfiles& out);
std::string StoreProfileArchive(const LauncherProfiles& profiles);
