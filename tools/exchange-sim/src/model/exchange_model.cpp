/*
 * Routes each transaction by its type number to a desk method and makes its rows go out together
 * or not at all. The constructor fills the route table; Execute finds the route, runs the shared
 * checks, then the desk. The desks and the floor are built on one context and so on one sink,
 * which Execute discards on a refusal and applies through Commit on success. Rows that fall due
 * with time go out through Tick.
 */
#include "model/exchange_model.h"

namespace exchsim {

namespace {

constexpr uint32_t kRfOperatorInput = 1047;

// Keeps the bare address of the desk, which is a member of the model, so a route is good only
// while the model lives and stays where it is.
template <typename Desk>
std::function<TxResult(const TxCall&)> On(Desk* desk, TxResult (Desk::*f)(const TxCall&)) {
    return [desk, f](const TxCall& c) { return (desk->*f)(c); };
}

}  // namespace

// Members are built in the order the class declares them, so the context must stay ahead of the
// floor and the desks, and the floor ahead of the order desk that takes it.
ExchangeModel::ExchangeModel(zvexch::ReplServer& server, RowSink& sink, ModelOptions options)
    : m_ctx(server, sink, std::move(options)),
      m_floor(m_ctx),
      m_accounts(m_ctx),
      m_rules(m_ctx),
      m_orders(m_ctx, m_floor),
      m_sessions(m_ctx) {
    // Readable names for a route's client_may flag.
    const bool client = true, firm = false;
    for (const uint32_t t : {1036u, 1041u})
        m_routes[t] = {On(&m_orders, &OrderDesk::AddOrder), client};
    m_routes[1040] = {On(&m_orders, &OrderDesk::AddMultiLegOrder), client};
    for (const uint32_t t : {1037u, 1042u})
        m_routes[t] = {On(&m_orders, &OrderDesk::DelOrder), client};
    for (const uint32_t t : {1038u, 1043u})
        m_routes[t] = {On(&m_orders, &OrderDesk::DelUserOrders), client};
    m_routes[1012] = {On(&m_rules, &RuleDesk::ExpOrder), client};
    m_routes[63] = {On(&m_accounts, &AccountDesk::ClientMoney), firm};
    m_routes[1006] = {On(&m_accounts, &AccountDesk::ClientVcb), firm};
    m_routes[1007] = {On(&m_accounts, &AccountDesk::FirmMoney), firm};
    m_routes[1014] = {On(&m_accounts, &AccountDesk::BrokerVcb), firm};
    m_routes[1016] = {On(&m_accounts, &AccountDesk::FirmSpotLimit), firm};
    m_routes[1034] = {On(&m_accounts, &AccountDesk::MoveMoney), firm};
    m_routes[1035] = {On(&m_accounts, &AccountDesk::ReturnMoney), firm};
    m_routes[1045] = {On(&m_rules, &RuleDesk::RecalcStrike), firm};
    for (const uint32_t t : {1015u, 1017u})
        m_routes[t] = {On(&m_rules, &RuleDesk::ClientProhibit), firm};
    m_routes[1053] = {On(&m_rules, &RuleDesk::TradeModeProhibit), firm};
    m_routes[kRfOperatorInput] = {On(&m_rules, &RuleDesk::RfOperator), firm};
    m_routes[1048] = {On(&m_rules, &RuleDesk::FirmOperator), firm};
    m_routes[1052] = {On(&m_rules, &RuleDesk::ExpRules), firm};
    // The third value is no_firm_may: these session transactions may name the firm "****".
    for (const uint32_t t : {1049u, 1051u})
        m_routes[t] = {On(&m_sessions, &SessionDesk::TestFirstConnect), client, true};
    m_routes[1050] = {On(&m_sessions, &SessionDesk::UserProp), client, true};
    m_routes[1028] = {On(&m_sessions, &SessionDesk::LastVersion), client, true};
}

TxResult ExchangeModel::Check(const TxCall& c, const Route& route) const {
    if (c.login.empty())
        return TxResult::Refused(code::kUnregistered, "the sender's address has no login");
    const std::string& firm = c.fields.Text(1);
    if (c.row->type == kRfOperatorInput) {
        // Compared directly with the settlement firm, without TradesFor. The empty test matters
        // when no settlement firm is configured, as "" would then equal "".
        if (firm.empty() || firm != m_ctx.options.rf)
            return TxResult::Refused(code::kNotYourFirm,
                                     "the login does not trade for '" + firm + "'");
    } else if (!m_ctx.TradesFor(firm) && !(route.no_firm_may && firm == kNoFirm)) {
        return TxResult::Refused(code::kNotYourFirm, "the login does not trade for '" + firm + "'");
    }
    if (c.row->session != TxSession::kNone) {
        const int32_t open = m_ctx.ref.Session(c.row->session);
        const int64_t sent = c.fields.Int(2);
        // With session 500 open, 500 passes, 499 is refused, and 0 passes only where the row has
        // before_day_chosen. With no session open even 0 is refused.
        if (open == 0 || (sent != open && !(sent == 0 && c.row->before_day_chosen)))
            return TxResult::Refused(code::kNoSession, "session " + std::to_string(sent) +
                                                           " is not the open day's " +
                                                           std::to_string(open));
    }
    // Tested last, so a client login that names a foreign firm gets code 2 here, not 6.
    if (!route.client_may && !m_ctx.options.client_login.empty())
        return TxResult::Refused(code::kNoRights, "a client login may not send it");
    return {};
}

TxResult ExchangeModel::Execute(const TxCall& call) {
    // A call without a row counts as unrouted, which lets Check read c.row without asking.
    const auto it = call.row ? m_routes.find(call.row->type) : m_routes.end();
    if (it == m_routes.end()) return TxResult::Refused(code::kFailed, "no desk for it");
    TxResult r = Check(call, it->second);
    if (r.code == 0) r = it->second.run(call);
    if (r.code != 0) {
        // Drops what the desk put into the sink before it refused, so that it cannot go out with a
        // later step.
        m_ctx.sink.Discard();
        return r;
    }
    std::string error;
    // When the rows are not accepted, the desk's reply values are dropped too and the sender gets
    // code 5.
    if (!Commit(call.now, &error)) return TxResult::Refused(code::kFailed, error);
    return r;
}

bool ExchangeModel::Tick(const TxClock& now, std::string* error) {
    m_accounts.Tick(now);
    return m_ctx.sink.Apply(error);
}

bool ExchangeModel::Commit(const TxClock& now, std::string* error) {
    // Must come before Apply, so that the floor's rows go out in the same step as the desk's.
    m_floor.Finish(now);
    return m_ctx.sink.Apply(error);
}

}  // namespace exchsim
