// SessionDesk: the terminals' start-up and exit dialogue: the connection
// check ("+" at start, "-" at exit, kept per login), the user's properties
// and where the newest terminal version lies.
#pragma once

#include <map>
#include <string>

#include "model/model_context.h"

namespace exchsim {

class SessionDesk {
  public:
    static constexpr size_t kMaxLogins = 10000;

    explicit SessionDesk(ModelContext& ctx) : m_ctx(ctx) {}

    TxResult TestFirstConnect(const TxCall& c);  // Fut/OptTestFirstConnect
    TxResult UserProp(const TxCall& c);          // FutGetUserProp
    TxResult LastVersion(const TxCall& c);       // FutGetLastVersion

    // The login's last connection check: "+", "-", or empty for none.
    std::string Connected(const std::string& login) const;

  private:
    ModelContext& m_ctx;
    std::map<std::string, std::string> m_connected;  // login -> "+" or "-"
};

}  // namespace exchsim
