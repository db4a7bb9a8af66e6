/*
 * Reads the market's ini file into a MarketConfig and refuses it at the first bad value.
 * LoadMarket opens the file and gives the handle to a Reader, through which ReadMarket goes
 * section by section, with ReadAsset and ReadBond for the sections named after an asset or a bond.
 * Later sections are checked against earlier ones, so the order of reading matters: firms come
 * before clients, and assets before the spread, spot, prohibition and bonds. The Reader keeps the
 * text of the first failure, and the caller's configuration is replaced only when the whole file
 * passes.
 */
#include "market/market_config.h"

#include <cctype>
#include <set>
#include <string_view>

#include "market/values.h"
#include "plat/text.h"
#include "zvsys/ini.h"

namespace exchsim {

// Null for a code not listed. The pointer leads into `assets`, so adding an asset may invalidate
// it. While the file is being read it finds just the assets added so far, which is how duplicates
// are noticed.
const AssetConfig* MarketConfig::Asset(const std::string& code) const {
    for (const AssetConfig& a : assets)
        if (a.code == code) return &a;
    return nullptr;
}

namespace {

// Both length bounds are inclusive. Plain ASCII ranges are compared instead of isalnum, so the
// locale plays no part and lower case is refused.
bool IsCode(const std::string& s, size_t min, size_t max) {
    if (s.size() < min || s.size() > max) return false;
    for (const char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// A 32-bit integer: decimal with an optional minus, or "0x" and one to
// eight hexadecimal digits taken as the bits of the integer.
bool ParseI4(const std::string& s, int32_t* out) {
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        // Two characters of prefix and eight digits at most, so the shifts below cannot push a set
        // bit out of v.
        if (s.size() > 10) return false;
        uint32_t v = 0;
        for (size_t i = 2; i < s.size(); ++i) {
            const auto c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
            const size_t digit = std::string_view("0123456789abcdef").find(c);
            if (digit == std::string_view::npos) return false;
            // 0x51 becomes 5, then 5 * 16 + 1 = 81. The cast after the loop keeps the bits, so
            // 0xFFFFFFFF comes out as -1.
            v = v << 4 | static_cast<uint32_t>(digit);
        }
        *out = static_cast<int32_t>(v);
        return true;
    }
    const bool negative = !s.empty() && s[0] == '-';
    int64_t v = 0;
    // The negative side reaches one further, to 2147483648. Held in 64 bits, that value can be
    // negated before the cast, so the lowest 32-bit integer is accepted.
    if (!ParseInt(std::string_view(s).substr(negative ? 1 : 0), 0,
                  negative ? int64_t{1} << 31 : (int64_t{1} << 31) - 1, &v))
        return false;
    *out = static_cast<int32_t>(negative ? -v : v);
    return true;
}

// Counts bytes, not letters. The cast to unsigned matters: where char is signed, bytes from 0x80
// up would be negative, fall below 0x20 and have Cyrillic text refused.
bool IsText(const std::string& s, size_t max) {
    if (s.empty() || s.size() > max) return false;
    for (const char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

// A text of the file (UTF-8) made into what the rows hold (CP1251, one byte
// a letter, `max` bytes at most) in place; false for a text IsText refuses
// or one with a character CP1251 cannot carry.
bool WireText(std::string* s, size_t max) {
    // Converted before it is measured, so `max` applies to CP1251 bytes: a Cyrillic letter takes
    // two bytes in UTF-8 but one here. On failure *s keeps its UTF-8 text, which an error message
    // can still quote.
    std::string wire;
    if (!plat::Utf8ToCp1251Exact(*s, &wire) || !IsText(wire, max)) return false;
    *s = std::move(wire);
    return true;
}

// The lines of one ini file, read and checked with the place of each
// failure named.
class Reader {
  public:
    // Borrows the handle; LoadMarket closes it, and no read may follow that.
    Reader(ZvIniHandle ini, std::string path) : m_ini(ini), m_path(std::move(path)) {}

    const std::string& Error() const { return m_error; }
    // Keeps the first failure and ignores later ones. It returns false so that a check can end in
    // `|| Fail(...)` and pass the result straight up.
    bool Fail(const std::string& section, const std::string& key, const std::string& why) {
        if (m_error.empty()) m_error = m_path + ": [" + section + "] " + key + ": " + why;
        return false;
    }

    std::string Str(const std::string& section, const std::string& key) {
        char buffer[4200] = {};
        ZvIniCustGetStr(m_ini, buffer, sizeof buffer, section.c_str(), key.c_str(), "");
        return buffer;
    }
    // Every value of `key` in the section, in file order.
    std::vector<std::string> All(const std::string& section, const std::string& key) {
        // The callback is a plain function pointer and so cannot capture; the wanted key and the
        // list travel through the `user` pointer instead.
        struct Collect {
            std::string key;
            std::vector<std::string> values;
        } c{key, {}};
        ZvIniCustEnumKeys(
            m_ini, section.c_str(),
            [](const char*, const char* k, const char* v, void* user) {
                auto* c = static_cast<Collect*>(user);
                if (c->key == k) c->values.emplace_back(v);
                return 0;
            },
            &c);
        return c.values;
    }

    // *out is written before the check, so after a failure it holds the refused text. Callers must
    // look at the result first.
    bool Code(const std::string& section, const std::string& key, size_t min, size_t max,
              std::string* out) {
        *out = Str(section, key);
        return IsCode(*out, min, max) ||
               Fail(section, key, "'" + *out + "' is not a code of capitals and digits");
    }
    bool Text(const std::string& section, const std::string& key, size_t max, std::string* out) {
        *out = Str(section, key);
        return WireText(out, max) ||
               Fail(section, key,
                    "missing, too long, not plain text or with a character CP1251 cannot carry");
    }
    // Both bounds are inclusive, and the message quotes them.
    bool Int(const std::string& section, const std::string& key, int64_t min, int64_t max,
             int64_t* out) {
        const std::string v = Str(section, key);
        return ParseInt(v, min, max, out) ||
               Fail(section, key,
                    "'" + v + "' is not a number of " + std::to_string(min) + " to " +
                        std::to_string(max));
    }
    // The value is read in 64 bits and then narrowed, so `min` and `max` must themselves fit 32
    // bits.
    bool Int32(const std::string& section, const std::string& key, int64_t min, int64_t max,
               int32_t* out) {
        int64_t v = 0;
        if (!Int(section, key, min, max, &v)) return false;
        *out = static_cast<int32_t>(v);
        return true;
    }
    // Gives the value times 10 to the power of `scale`: 12.5 at scale 5 is 1250000. Negative
    // values are refused here, so prices, steps and fees need no sign check of their own.
    bool Decimal(const std::string& section, const std::string& key, int scale, int64_t* out) {
        const std::string v = Str(section, key);
        return (ParseScaled(v, scale, out) && *out >= 0) ||
               Fail(section, key,
                    "'" + v + "' is not a decimal of at most " + std::to_string(scale) +
                        " decimals");
    }

  private:
    ZvIniHandle m_ini;
    std::string m_path;
    std::string m_error;
};

// "a,b,c" cut at the first `parts - 1` commas.
std::vector<std::string> Split(const std::string& line, size_t parts) {
    // The last part keeps any further commas: "7,1,Title,one, two" in 4 parts ends with "one,
    // two". A line with fewer commas gives fewer parts, but at least one, so callers may use the
    // first part unchecked and must check the size before the others.
    std::vector<std::string> out;
    size_t at = 0;
    while (out.size() + 1 < parts) {
        const size_t comma = line.find(',', at);
        if (comma == std::string::npos) break;
        out.push_back(line.substr(at, comma - at));
        at = comma + 1;
    }
    out.push_back(line.substr(at));
    return out;
}

// Fields are read first and compared afterwards, since the step, price and strike checks need
// several of them. Assumes a freshly made *a, whose defaults stand for the optional keys.
bool ReadAsset(Reader& r, const std::string& code, AssetConfig* a) {
    const std::string s = "asset:" + code;
    a->code = code;
    if (!r.Text(s, "name", 75, &a->name) || !r.Text(s, "section", 50, &a->section) ||
        !r.Code(s, "curr", 3, 3, &a->curr) || !r.Int32(s, "roundto", 0, 10, &a->roundto) ||
        !r.Decimal(s, "price", 5, &a->price) || !r.Decimal(s, "far_premium", 5, &a->far_premium) ||
        !r.Decimal(s, "min_step", 5, &a->min_step) ||
        !r.Decimal(s, "step_price", 5, &a->step_price) ||
        !r.Int32(s, "lot_volume", 1, 1000000, &a->lot_volume) ||
        !r.Decimal(s, "exch_pay", 2, &a->exch_pay) || !r.Decimal(s, "clear_pay", 2, &a->clear_pay))
        return false;
    // Read as a list so that a repeated key is noticed, and so that a missing key leaves the
    // optional unset, which differs from signs given as 0.
    const std::vector<std::string> signs = r.All(s, "signs");
    if (signs.size() > 1) return r.Fail(s, "signs", "given more than once");
    if (signs.size() == 1) {
        int32_t v = 0;
        if (!ParseI4(signs[0], &v))
            return r.Fail(s, "signs",
                          "'" + signs[0] + "' is not a 32-bit integer, decimal or 0x hexadecimal");
        a->signs = v;
    }
    // With roundto 2 the loop runs three times and unit is 1000, or 0.01000; a min_step of 0.05000
    // passes and 0.00500 does not. From roundto 5 up the loop does not run.
    int64_t unit = 1;  // the price unit of roundto decimals, at 5 decimals
    for (int i = a->roundto; i < 5; ++i) unit *= 10;
    // Must come before the price check, which divides by min_step.
    if (a->min_step <= 0 || (a->roundto <= 5 && a->min_step % unit != 0))
        return r.Fail(s, "min_step", "not above 0 or finer than roundto decimals");
    // Near and far prices are price and price + far_premium, so both lie on whole steps when these
    // two do.
    if (a->price <= 0 || a->price % a->min_step != 0 || a->far_premium % a->min_step != 0)
        return r.Fail(s, "price", "price and far_premium must be whole steps, price above 0");
    // Without strikes the count stays 0 and no options are made; strike_step and volat are then
    // not read at all.
    if (!r.Str(s, "strikes").empty()) {
        if (!r.Int32(s, "strikes", 1, 21, &a->strikes) ||
            !r.Decimal(s, "strike_step", 5, &a->strike_step) ||
            !r.Decimal(s, "volat", 5, &a->volat))
            return false;
        // A strike_step above 0 is also what lets the option builder divide by it, and a multiple
        // of min_step keeps the strikes on the price grid.
        if (a->strike_step <= 0 || a->strike_step % a->min_step != 0 || a->volat <= 0)
            return r.Fail(s, "strike_step", "strike_step must be whole steps, volat above 0");
        if (a->strike_step * (a->strikes / 2) >= a->price)
            return r.Fail(s, "strikes", "the lowest strike must stay above 0");
    }
    return true;
}

// kMaxBondRows applies to each list of one bond, not to all bonds together.
constexpr size_t kMaxBonds = 100, kMaxBondRows = 1000;
constexpr int64_t kMaxMonths = 1200;

// Whole months from today, before it with a minus.
bool ParseMonths(const std::string& s, int64_t* out) {
    // The minus is cut off before parsing, so one bound serves both directions: -1200 to 1200.
    const bool negative = !s.empty() && s[0] == '-';
    if (!ParseInt(std::string_view(s).substr(negative ? 1 : 0), 0, kMaxMonths, out)) return false;
    if (negative) *out = -*out;
    return true;
}

// "months,value[,is_cupon]" of one fut_bond_nkd or fut_bond_nominal row.
bool ParseBondRow(const std::string& line, int scale, bool with_cupon, BondRowConfig* row) {
    // "3,12.5,1" at scale 7 gives months 3, value 125000000 and is_cupon 1. The size is tested
    // before f[1] and f[2] are touched.
    const auto f = Split(line, with_cupon ? 3 : 2);
    int64_t months = 0, cupon = 0;
    if (f.size() != (with_cupon ? 3u : 2u) || !ParseMonths(f[0], &months) ||
        !ParseScaled(f[1], scale, &row->value) || row->value < 0 ||
        (with_cupon && !ParseInt(f[2], 0, 1, &cupon)))
        return false;
    row->months = static_cast<int32_t>(months);
    row->is_cupon = static_cast<int32_t>(cupon);
    return true;
}

// Needs the assets already in `m`, because the bond's futures name them. The lists are appended
// to, so *b must start empty.
bool ReadBond(Reader& r, const MarketConfig& m, int32_t id, BondConfig* b) {
    const std::string s = "bond:" + std::to_string(id);
    b->id = id;
    if (!r.Text(s, "small_name", 25, &b->small_name) ||
        !r.Code(s, "short_isin", 1, 25, &b->short_isin) || !r.Text(s, "name", 75, &b->name) ||
        !r.Int32(s, "redempt_months", 0, kMaxMonths, &b->redempt_months) ||
        !r.Decimal(s, "nominal", 5, &b->nominal) ||
        !r.Int32(s, "year_base", 1, 32767, &b->year_base))
        return false;
    // Bits, so decimal or 0x hexadecimal.
    const std::string type = r.Str(s, "bond_type");
    // Hexadecimal with the top bit set parses as a negative number, so the lower bound is needed
    // too.
    if (!ParseI4(type, &b->bond_type) || b->bond_type < 0 || b->bond_type > 127)
        return r.Fail(s, "bond_type",
                      "'" + type + "' is not a number of 0 to 127 (or 0x0 to 0x7F)");
    for (const std::string& line : r.All(s, "future")) {
        const auto f = Split(line, 3);
        BondFutureConfig c;
        // The coefficient has 4 decimals: 0.0123 is held as 123, and the upper bound means below
        // 1000. The field count is tested first, as the other tests index into f.
        if (f.size() != 3 || !m.Asset(f[0]) || (f[1] != "near" && f[1] != "far") ||
            !ParseScaled(f[2], 4, &c.coeff) || c.coeff <= 0 || c.coeff >= 10000000)
            return r.Fail(s, "future",
                          "'" + line + "': a listed asset, near or far, a coefficient");
        c.asset = f[0];
        c.far = f[1] == "far";
        b->futures.push_back(c);
    }
    for (const std::string& line : r.All(s, "nkd")) {
        BondRowConfig row;
        // The cap is tested before the row is added, so row 1001 is the first refused.
        if (b->nkd.size() >= kMaxBondRows || !ParseBondRow(line, 7, true, &row))
            return r.Fail(s, "nkd",
                          "'" + line + "': months from today, a sum of 7 decimals, 0 or 1");
        b->nkd.push_back(row);
    }
    for (const std::string& line : r.All(s, "nominal_from")) {
        BondRowConfig row;
        if (b->nominals.size() >= kMaxBondRows || !ParseBondRow(line, 5, false, &row))
            return r.Fail(s, "nominal_from",
                          "'" + line + "': months from today, a sum of 5 decimals");
        b->nominals.push_back(row);
    }
    if (b->futures.size() > kMaxBondRows) return r.Fail(s, "future", "too many");
    return true;
}

bool ReadMarket(Reader& r, MarketConfig* m) {
    // Sessions start at 2 because the reference rows also list yesterday's session under the
    // number before, which must stay 1 or more. The rf is read first, since firm codes are checked
    // against it.
    if (!r.Code("exchange", "rf", 2, 2, &m->rf) ||
        !r.Int32("exchange", "fut_sess", 2, 999999999, &m->fut_sess) ||
        !r.Int32("exchange", "opt_sess", 2, 999999999, &m->opt_sess) ||
        !r.Decimal("exchange", "usd_rate", 4, &m->usd_rate))
        return false;
    // Holds firm and client codes together. Their lengths, 4 and 7, keep the two kinds from
    // colliding.
    std::set<std::string> codes;
    for (const std::string& line : r.All("firms", "firm")) {
        const auto p = Split(line, 2);
        FirmConfig f{p[0], p.size() > 1 ? p[1] : ""};
        // The insert comes last, so a code enters the set only after its other checks pass;
        // `second` is false for a code already there.
        if (!IsCode(f.code, 4, 4) || f.code.compare(0, 2, m->rf) != 0 || !WireText(&f.name, 200) ||
            !codes.insert(f.code).second)
            return r.Fail("firms", "firm", "'" + line + "': a new 4-character code of the RF");
        m->firms.push_back(f);
    }
    for (const std::string& line : r.All("clients", "client")) {
        const auto p = Split(line, 2);
        FirmConfig c{p[0], p.size() > 1 ? p[1] : ""};
        // Client AB01001 needs firm AB01 listed. The length test runs first, so the substr has its
        // four characters.
        if (!IsCode(c.code, 7, 7) || !codes.count(c.code.substr(0, 4)) || !WireText(&c.name, 200) ||
            !codes.insert(c.code).second)
            return r.Fail("clients", "client",
                          "'" + line + "': a new 7-character code of a listed firm");
        m->clients.push_back(c);
    }
    // The account rows take the first firm and the last client without asking whether there is
    // one.
    if (m->firms.empty() || m->clients.empty())
        return r.Fail("firms", "firm", "at least one firm and one client are needed");
    // The bots are optional; without them bots.code stays empty, which the firm rows test. Their
    // code must not begin with this market's rf, so it cannot equal a listed firm's.
    if (!r.Str("bots", "firm").empty()) {
        const auto b = Split(r.Str("bots", "firm"), 2);
        m->bots = {b[0], b.size() > 1 ? b[1] : ""};
        if (!IsCode(m->bots.code, 4, 4) || m->bots.code.compare(0, 2, m->rf) == 0 ||
            !WireText(&m->bots.name, 200))
            return r.Fail("bots", "firm", "a 4-character code of another settlement firm, a name");
        if (!r.Code("bots", "login", 1, 20, &m->bot_login)) return false;
    }
    for (const std::string& code : r.All("assets", "asset")) {
        AssetConfig a;
        if (!IsCode(code, 1, 10) || m->Asset(code) != nullptr)
            return r.Fail("assets", "asset", "'" + code + "' is not a new code");
        if (!ReadAsset(r, code, &a)) return false;
        m->assets.push_back(a);
    }
    // Both the spread and the spot asset are required, so a loaded configuration yields both
    // instruments.
    if (!r.Code("spread", "asset", 1, 10, &m->spread_asset) || !m->Asset(m->spread_asset))
        return r.Fail("spread", "asset", "not a listed asset");
    if (!r.Code("spot", "asset", 1, 10, &m->spot_asset) || !m->Asset(m->spot_asset))
        return r.Fail("spot", "asset", "not a listed asset");
    std::set<int32_t> modes;
    for (const std::string& line : r.All("trade_modes", "mode")) {
        const auto p = Split(line, 2);
        int64_t id = 0, status = 0;
        if (p.size() != 2 || !ParseInt(p[0], 1, 64, &id) ||
            !ParseInt(p[1], 0, 0x7FFFFFFF, &status) ||
            !modes.insert(static_cast<int32_t>(id)).second)
            return r.Fail("trade_modes", "mode", "'" + line + "': a new id of 1 to 64, a status");
        m->trade_modes.push_back({static_cast<int32_t>(id), static_cast<int32_t>(status)});
    }
    ProhibitionConfig& p = m->prohibition;
    if (!r.Code("prohibition", "client", 7, 7, &p.client) ||
        !r.Code("prohibition", "code_vcb", 1, 10, &p.code_vcb) ||
        !r.Int32("prohibition", "type", 0, 0x7FFFFFFF, &p.type) ||
        !r.Int("prohibition", "group_mask", 0, INT64_MAX, &p.group_mask))
        return false;
    // `codes` also holds firms, but the client was read as exactly 7 characters, so only a client
    // can match.
    if (!codes.count(p.client) || !m->Asset(p.code_vcb))
        return r.Fail("prohibition", "client", "not a listed client and asset");
    std::set<int32_t> ids;
    for (const std::string& line : r.All("messages", "message")) {
        // Not const: WireText converts the text and the body in place. The body is the last part
        // and may contain commas.
        auto f = Split(line, 4);
        int64_t id = 0, urgency = 0;
        if (f.size() != 4 || !ParseInt(f[0], 1, 0x7FFFFFFF, &id) ||
            !ParseInt(f[1], 0, 127, &urgency) || !WireText(&f[2], 255) || !WireText(&f[3], 4000) ||
            !ids.insert(static_cast<int32_t>(id)).second)
            return r.Fail("messages", "message", "'" + line + "': id,urgency,text,body");
        m->messages.push_back(
            {static_cast<int32_t>(id), static_cast<int32_t>(urgency), f[2], f[3]});
    }
    for (const std::string& line : r.All("indices", "index")) {
        auto f = Split(line, 2);
        IndexConfig x;
        if (f.size() != 2 || !WireText(&f[0], 25) || !ParseScaled(f[1], 4, &x.value))
            return r.Fail("indices", "index", "'" + line + "': name,value");
        x.name = f[0];
        m->indices.push_back(x);
    }
    std::set<int32_t> bonds;
    for (const std::string& line : r.All("bonds", "bond")) {
        int64_t id = 0;
        // The id is inserted before the count is tested, so 100 bonds pass and the next one is
        // refused.
        if (!ParseInt(line, 1, 0x7FFFFFFF, &id) || !bonds.insert(static_cast<int32_t>(id)).second ||
            bonds.size() > kMaxBonds)
            return r.Fail("bonds", "bond", "'" + line + "': a new id of 1 or more");
        BondConfig b;
        if (!ReadBond(r, *m, static_cast<int32_t>(id), &b)) return false;
        m->bonds.push_back(std::move(b));
    }
    return true;
}

}  // namespace

bool LoadMarket(const std::string& path, MarketConfig* out, std::string* error) {
    ZvIniHandle ini = 0;
    if (ZvErrCode rc = ZvIniCustOpen(&ini, path.c_str())) {
        *error = path + ": cannot be read (" + ZvErrGetDescrStr(rc) + ")";
        return false;
    }
    Reader reader(ini, path);
    // Filled aside, so a failed load leaves *out as it was.
    MarketConfig m;
    const bool ok = ReadMarket(reader, &m);
    // Closed before the result is looked at, so success and failure both release the handle. The
    // error text is the Reader's own string and outlives it.
    ZvIniCustClose(ini);
    if (!ok) {
        *error = reader.Error();
        return false;
    }
    *out = std::move(m);
    return true;
}

}  // namespace exchsim
