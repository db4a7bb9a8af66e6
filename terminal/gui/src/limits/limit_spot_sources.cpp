#include "limits/limit_spot_sources.h"

#include <QDialog>
#include <string>
#include <vector>

#include "base/limits/limit_sender.h"
#include "base/protocol.h"
#include "ext/errors.h"
#include "ext/limit_transactions.h"
#include "ext/service_transactions.h"
#include "ext/stream_locker.h"
#include "gui/busy_wait.h"
#include "limits/limit_spot_bf.h"
#include "mainframe/frame_commands.h"

namespace {

SpotLimitSources& Sources() {
    static SpotLimitSources sources;
    return sources;
}

}  // namespace

CZvMQConnection& CSpotLimitSender::Connection() const {
    if (!m_connection)
        throw ext::ZvTransactionError(ext::kTxSystemError, "no transaction connection");
    return *m_connection;
}

void CSpotLimitSender::ChangeMoney(const std::string& firm, const std::string& limit,
                                   int32_t autocorrection, int32_t& code, std::string& text) {
    CZvMQConnection& c = Connection();
    limits::RunWhileWaiting([&] { FutChangeMoney(c, firm, limit, autocorrection, code, text); },
                            WaitPump);
}

void CSpotLimitSender::ChangeBrokerVcb(const std::string& firm, int32_t mode,
                                       const std::string& asset, const std::string& limit,
                                       int32_t& code, std::string& text) {
    CZvMQConnection& c = Connection();
    limits::RunWhileWaiting([&] { FutChangeBrokerVCB(c, firm, mode, asset, limit, code, text); },
                            WaitPump);
}

void CSpotLimitSender::ChangeProhibition(const std::string& firm, int32_t who, int32_t prohibit,
                                         int64_t mask, int32_t& code, std::string& text) {
    CZvMQConnection& c = Connection();
    limits::RunWhileWaiting(
        [&] { FutChangeBFTradeModeProhibition(c, firm, who, prohibit, mask, code, text); },
        WaitPump);
}

void SetSpotLimitSources(const SpotLimitSources& sources) {
    Sources() = sources;
}

const SpotLimitSources& AppSpotLimitSources() {
    return Sources();
}

void RegisterSpotLimitDialogs() {
    RegisterFrameWindow(frame_cmd::kLimitFirmSpot, [](QWidget* parent) -> QDialog* {
        auto* dialog = new CLimitBFVCBDlg(AppSpotLimitSources(), parent);
        if (!dialog->OnInitDialog()) {
            delete dialog;
            return nullptr;
        }
        dialog->show();
        return dialog;
    });
}

int64_t BuildTradeModeMask(const ext::ref_ptr<CZvFutInfoDataStream>& store) {
    if (!store) return 0;
    namespace t = futinfo::t;
    uint64_t mask = 0;
    std::vector<int32_t> skipped;
    {
        ext::CZvDSLockReader<CZvFutInfoDataStream> reader(store);
        for (const auto& row : reader->TradeModes()) {
            if (!row) continue;
            if ((ext::ReadField(row->data(), t::trade_modes::status) & 0x100) == 0) continue;
            const int32_t id = ext::ReadField(row->data(), t::trade_modes::trade_mode_id);
            if (id < 1 || id > 64)
                skipped.push_back(id);
            else
                mask |= uint64_t{1} << (id - 1);
        }
    }
    // Written after the store's lock is released.
    for (const int32_t id : skipped)
        ProtocolMessageBox("BuildTradeModeMask: trade_mode_id " + std::to_string(id) +
                           " outside 1 to 64 skipped");
    return static_cast<int64_t>(mask);
}
