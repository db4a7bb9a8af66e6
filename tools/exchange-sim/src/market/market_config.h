// MarketConfig: the market the exchange starts with, read from market.ini
// and checked whole, so that every row made from it stays inside what the
// terminals read safely: codes of capitals and digits (they become ini keys
// and XML attributes), texts without control characters that fit their
// fields, price decimals (roundto) 0 to 10, trade-mode ids 1 to 64 (a bit
// position), exact decimals. Prices are integers of 5 decimals, money of 2,
// rates and index values of 4. An asset's optional signs (a 32-bit integer,
// decimal or 0x hexadecimal) replace its futures' usual ones bit for bit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace exchsim {

struct FirmConfig {
    std::string code, name;
};

struct AssetConfig {
    std::string code, name, section, curr;
    int64_t price = 0, far_premium = 0, min_step = 0, step_price = 0;  // 5 decimals
    int32_t roundto = 0, lot_volume = 1;
    int64_t exch_pay = 0, clear_pay = 0;  // 2 decimals
    int32_t strikes = 0;                  // options: 0 for none
    int64_t strike_step = 0, volat = 0;   // 5 decimals
    std::optional<int32_t> signs;         // its futures' signs, when not the usual ones
};

struct TradeModeConfig {
    int32_t id = 0, status = 0;
};

struct ProhibitionConfig {
    std::string client, code_vcb;
    int32_t type = 0;
    int64_t group_mask = 0;
};

struct MessageConfig {
    int32_t id = 0, urgency = 0;
    std::string text, body;
};

struct IndexConfig {
    std::string name;
    int64_t value = 0;  // 4 decimals
};

// A bond delivered on bond futures (the reference stream's fut_bond_* rows).
// Dates are whole months from the exchange's day, so the rows move with it.
struct BondRowConfig {
    int32_t months = 0;  // from today
    int64_t value = 0;   // nkd: 7 decimals; nominal: 5 decimals
    int32_t is_cupon = 0;
};

struct BondFutureConfig {
    std::string asset;
    bool far = false;   // the asset's far future, else its near one
    int64_t coeff = 0;  // coeff_conversion, 4 decimals
};

struct BondConfig {
    int32_t id = 0;
    std::string small_name, short_isin, name;
    int32_t redempt_months = 0;  // date_redempt, months from today
    int64_t nominal = 0;         // 5 decimals
    int32_t bond_type = 0, year_base = 0;
    std::vector<BondFutureConfig> futures;
    std::vector<BondRowConfig> nkd, nominals;
};

struct MarketConfig {
    std::string rf;
    int32_t fut_sess = 0, opt_sess = 0;
    int64_t usd_rate = 0;  // 4 decimals
    std::vector<FirmConfig> firms, clients;
    // The market's bots: a listed firm of another settlement firm, its one
    // account (the firm's code and "000") and the login its orders show.
    FirmConfig bots;
    std::string bot_login;
    std::vector<AssetConfig> assets;
    std::string spread_asset, spot_asset;
    std::vector<TradeModeConfig> trade_modes;
    ProhibitionConfig prohibition;
    std::vector<MessageConfig> messages;
    std::vector<IndexConfig> indices;
    std::vector<BondConfig> bonds;

    const AssetConfig* Asset(const std::string& code) const;
};

// False with the reason ("<path>: [section] key: what is wrong") when the
// file is missing or any value is out of bounds.
bool LoadMarket(const std::string& path, MarketConfig* out, std::string* error);

}  // namespace exchsim
