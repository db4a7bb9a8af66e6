// The current report's two files: the text report (banner, the tables of the
// report's lists, the deals table) and the dBASE III file of the deals, one
// 354-byte record each after a 929-byte header.
//
// Texts inside the program are UTF-8; the files take them in the chosen
// encoding: 0 "DOS" (CP866) or 1 "WINDOWS" (CP1251), a character the code
// page lacks written as '?'. dBASE field widths count the encoded bytes.
// A number wider than its dBASE field is written as the field filled with
// '*', so that every record keeps its 354 bytes.
//
// An existing dBASE file is appended to in its own code page (its language
// byte), never the one chosen, so one file never mixes two; a head that is
// not ours (header or record length, language byte, a size shorter than
// its count says) is refused and the file left as it is.
//
// Nothing here takes a store's lock: the deals are counted references
// copied out beforehand, the table sections are written by the caller's
// functions, which take the locks they need. GUI thread; Qt-free.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/list_export.h"
#include "base/trade/deal_record.h"
#include "ext/records/fut_sess_contents_record.h"
#include "ext/ref_ptr.h"
#include "plat/fd.h"

namespace currentreport {

using deal_ref = ext::ref_ptr<DealRecord>;
using deal_list = std::vector<deal_ref>;
using instrument_ref = ext::ref_ptr<FutSessContentsRecord>;

// String ids the writers report with.
inline constexpr uint32_t kIdsDbfNameRefused = 1375;
inline constexpr uint32_t kIdsDbfWriteError = 1376;
inline constexpr uint32_t kIdsFileOpenError = 1377;
inline constexpr uint32_t kIdsCodeLine = 1397;
inline constexpr uint32_t kIdsFileWriteError = 1400;

inline constexpr uint32_t kDbfHeaderSize = 929;
inline constexpr uint32_t kDbfRecordSize = 354;
inline constexpr int kDbfFieldCount = 28;
inline constexpr uint8_t kDbfLanguageDos = 0x65;      // CP866
inline constexpr uint8_t kDbfLanguageWindows = 0xC9;  // CP1251

// The encodings of setting AnsiOemReportFile.
inline constexpr int32_t kEncodingDos = 0;
inline constexpr int32_t kEncodingWindows = 1;
// The open modes of setting CreateAppendReportFile.
inline constexpr int32_t kOpenAppend = 0;
inline constexpr int32_t kOpenCreate = 1;

// --- names and files --------------------------------------------------

// "%y%m%d.txt" of the report time.
std::string DefaultReportName(const std::tm& time);
// The folder part of a chosen path, with its trailing '/' (empty for a bare
// name): what PathToReportFile keeps.
std::string ReportFolderOf(const std::string& path);
// The folder the save dialog opens in: key PathToReportFile of the
// terminal's own section ("Zezize", "Vireza") of the settings file (at most
// 260 characters, as the key was always read); empty when missing, empty or
// unreadable.
std::string ReadReportFolder(const std::string& ini_file);
// Stores the folder part of the chosen path under that key (the file
// replaced as a whole); false when it could not be written.
bool WriteReportFolder(const std::string& ini_file, const std::string& chosen_path);
// Whether the file name's last extension is ".dbf" (any case).
bool IsDbfName(const std::string& path);
// For a text report name ending in ".dbf": string 1375 (UTF-8) with the
// suggested name and its stem in its two "%s"; empty for any other name.
// The save is refused before any file is opened.
std::string DbfNameRefusal(const std::string& path, const std::string& suggested);
// The dBASE file beside the text report: the file name's last extension
// replaced by ".dbf", or ".dbf" appended when the name has none.
std::string DbfPathFor(const std::string& text_path);
// Opens a report file for reading and writing: created owner-only when
// missing, emptied in create mode, a symbolic link at the path refused, and
// anything but a regular file refused (errc::invalid_argument).
plat::UniqueFd OpenReportFile(const std::string& path, int32_t open_mode, std::error_code& ec);

// UTF-8 text in the encoding's code page ('?' for what it cannot hold).
std::string EncodeReportText(std::string_view utf8, int32_t encoding);
// The same for a text in the process's "ANSI code page" (resource strings).
std::string AnsiToUtf8Text(std::string_view ansi);

// --- the deals' texts -------------------------------------------------

// What a deal's texts depend on besides the deal.
struct DealTextContext {
    std::string firm_code;   // g_szFirmCode
    int profit_digits = 3;   // nProfitDigit, 0 to 5
    bool full_isin = false;  // OptionFullIsin
    // The instrument record of an id: the empty record for an unknown one
    // (null answers count as unknown).
    std::function<instrument_ref(int32_t isin_id)> instrument;
    // The "USD" value of a price; may throw (the value is then left out).
    std::function<double(const instrument_ref& instrument, double price)> contract_value;
    // The dBASE TYPE: the type's first character (the options terminal's
    // rule) rather than its last.
    bool type_first_char = false;
};

inline constexpr int kDealColumnCount = 18;
// The text of column 0..17 of the deals list; `instrument` is the deal's
// (never null). The deals table writes columns 0..16 with the comments as
// stored (`comments_as_stored`), the list only those of the user's firm.
std::string DealCellText(const DealRecord& deal, const instrument_ref& instrument, int column,
                         const DealTextContext& context, bool comments_as_stored = false);

// --- dBASE -------------------------------------------------------------

// The 929-byte header: version 3, the date, the count, the lengths, the
// language byte, the 28 field descriptors and 0x0D.
std::string BuildDbfHeader(uint8_t language, const std::tm& date, uint32_t count);
// One deal's 354-byte record in the encoding; `overflows` (when given) is
// raised for each number that did not fit its field.
std::string FormatDbfDealRecord(const DealRecord& deal, const instrument_ref& instrument,
                                const DealTextContext& context, int32_t encoding,
                                int* overflows = nullptr);

// What WriteDbfFile did.
struct DbfWriteResult {
    // 0 written; kIdsDbfWriteError the head was refused (file unchanged);
    // kIdsFileWriteError a read, write or seek failed.
    uint32_t error = 0;
    uint32_t records = 0;    // records written
    uint32_t total = 0;      // the file's count afterwards
    int overflows = 0;       // numbers written as '*'
    size_t write_calls = 0;  // write(2) calls made
    std::error_code io;      // the failure's cause
};

// Between batches of deals the writers let the windows handle what is
// queued; the step never waits for a message.
class IReportPump {
  public:
    virtual void PumpPending() = 0;

  protected:
    ~IReportPump() = default;
};

// Writes the deals to the dBASE file open at `fd` (see the header comment
// for appending). `date` is the report time; `pump` (may be null) runs once
// every 100 deals.
DbfWriteResult WriteDbfFile(int fd, const deal_list& deals, int32_t encoding, int32_t open_mode,
                            const std::tm& date, const DealTextContext& context,
                            IReportPump* pump = nullptr);

// --- the text report ---------------------------------------------------

// An output that writes each text in the encoding's code page.
class CEncodingOutput : public IListOutput {
  public:
    CEncodingOutput(IListOutput& file, int32_t encoding) : m_file(file), m_encoding(encoding) {}
    void Write(std::string_view utf8) override;
    // The bytes written unconverted (the banner and the underlines).
    void WriteRaw(std::string_view bytes) { m_file.Write(bytes); }

  private:
    IListOutput& m_file;
    int32_t m_encoding;
};

// An output onto a file descriptor that counts its write calls.
class CCountingFdOutput : public IListOutput {
  public:
    explicit CCountingFdOutput(int fd) : m_fd(fd) {}
    void Write(std::string_view bytes) override;  // std::system_error
    size_t WriteCalls() const { return m_calls; }
    // The first write's failure (empty while none failed).
    std::error_code Failed() const { return m_failed; }

  private:
    int m_fd;
    size_t m_calls = 0;
    std::error_code m_failed;
};

// The underline of a title of `length` characters: the last length + 2
// characters of 67 '-' and CR LF.
std::string UnderlineFor(size_t length);
// The banner before each report.
std::string ReportBanner(const std::tm& time);

// The deals table: the 18 captions (UTF-8) with a TAB after each but the
// last, CR LF, then one line of 17 fields per deal. The text is gathered
// in a buffer reserved at 65500 characters and written whenever it passes
// 65000; `pump` runs once every 100 deals. Throws what the output throws.
void WriteDealsTable(CEncodingOutput& out, const deal_list& deals,
                     const std::vector<std::string>& captions, const DealTextContext& context,
                     IReportPump* pump = nullptr);

// What the text report holds; the table writers take the locks they need
// and write with OneTableToFile onto the output given (ansi 1: the output
// converts).
struct TextReportParts {
    std::tm time{};
    int32_t encoding = kEncodingDos;
    bool firms = false;         // g_nFirmCount != 0
    bool market_maker = false;  // the application's market-maker flag
    // Titles (UTF-8): account status, positions, deals (by the deal
    // choice), instruments, obligations; and the code line already
    // formatted.
    std::string money_title, positions_title, deals_title, instruments_title, mm_title;
    std::string code_line;
    std::vector<std::string> deal_captions;  // the 18 captions
    std::function<void(IListOutput&out)> money_table, positions_table, common_table, mm_table;
};

// Appends one report at the end of the text file; throws what the output
// throws (a write error: std::system_error).
void WriteTextReport(int fd, const TextReportParts& parts, const deal_list& deals,
                     const DealTextContext& context, IReportPump* pump = nullptr,
                     size_t* write_calls = nullptr);

}  // namespace currentreport
