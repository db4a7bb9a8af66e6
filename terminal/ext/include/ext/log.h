// The log category of the messaging layer, the stores and the documents.
// Their log sites are switched with ZV_TRACE (zvsys/trace.h); fatal lines
// have no switch.
#pragma once

namespace ext {

inline constexpr char kLogCategory[] = "zvterminal";

}  // namespace ext
