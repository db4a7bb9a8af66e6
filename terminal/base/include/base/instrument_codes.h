// The short code (short_isin) of an instrument of the day by its id, as the
// order lists' sort orders read it. The instruments store of the day answers
// it: it installs itself when it is made and removes itself before it goes,
// and each call takes the store's lock. Until a source is installed every
// code is empty, as is the code of an id the source does not know.
#pragma once

#include <cstdint>
#include <string>

class IInstrumentShortCodes {
  public:
    // The instrument's short code; empty for an unknown id. Any thread.
    virtual std::string ShortCode(int32_t isin_id) const = 0;

  protected:
    ~IInstrumentShortCodes() = default;
};

// Installs the process's source (null removes it). The source must outlive
// every sort that may still run when it is removed.
void SetInstrumentShortCodes(const IInstrumentShortCodes* source);
const IInstrumentShortCodes* GetInstrumentShortCodes();
// The installed source's answer, or empty without one.
std::string InstrumentShortCode(int32_t isin_id);

struct FutSessContentsRecord;
// The code an instrument is shown under: its full code (isin) while the
// display switch g_bFullIsin is on, else its short code; read at the call.
// `out` receives a copy; returns `out`.
std::string& GetIsinForDisplay(const FutSessContentsRecord& instrument, std::string& out);
