// The statistics family's steps in the library's load order (frame.cpp):
// the process's registry, then the library's own "BinaryModule" entry.
#pragma once

namespace NS_Stat {

void MakeRegistry();
void DropRegistry();

// Announces this library's file and version under "BinaryModule" and
// withdraws them at unload.
void AnnounceLibrary();
void WithdrawLibrary();

}  // namespace NS_Stat
