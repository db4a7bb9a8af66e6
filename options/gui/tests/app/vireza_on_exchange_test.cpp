// The options terminal's documents in the test process on the stand-in
// exchange (TerminalOnExchange in its options form, kVirezaNames selected):
// the trade document made as the options terminal makes it reads the
// options market's own deals and book and goes online.
#include <gtest/gtest.h>

#include <memory>

#include "base/app_lifetime.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/trade/trade_doc.h"
#include "ext/mq_connection.h"
#include "ext/streams/trade_streams.h"
#include "gui/qt_ui_poster.h"
#include "terminal_on_exchange.h"
#include "vireza/vireza_names.h"
#include "zvtest/deadline.h"

namespace {

class VirezaOnExchange : public zezize_test::TerminalOnExchange {
  protected:
    void SetUp() override {
        TerminalOnExchange::SetUp();
        terminal_names = &kVirezaNames;
    }
    void TearDown() override {
        m_doc.reset();
        if (m_sess) m_sess->RequestClose();
        m_trade.reset();
        m_base.reset();
        m_sess.reset();
        TerminalOnExchange::TearDown();
    }

    CQtUiPoster m_poster;
    std::unique_ptr<CZvMQConnection> m_base, m_trade;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_sess;
    std::unique_ptr<CTradeDoc> m_doc;
};

TEST_F(VirezaOnExchange, TheTradeDocumentReadsTheOptionsMarket) {
    StartTerminalExchange();
    ASSERT_FALSE(HasFatalFailure());
    // The options form: its files and names are the options terminal's.
    EXPECT_TRUE(std::filesystem::exists(folder.Path("ini/OptZvRepl.ini")));
    EXPECT_EQ(CAppIni(folder.Path("ini/Vireza.ini")).Int("LoadProtocol", 5), 5);
    EXPECT_EQ(settings.terminal, ext::terminal_kind::options);
    EXPECT_EQ(IniPathUnder("/w"), "/w/./ini/Vireza.ini");

    m_base = std::make_unique<CZvMQConnection>(settings.environment, "base");
    m_trade = std::make_unique<CZvMQConnection>(settings.environment, "trade");
    m_sess = ext::ref_ptr<ext::CZvFutSessContentsDataStream>(
        new ext::CZvFutSessContentsDataStream(m_base.get()));
    m_sess->SetSessionFilter(kSessionId);
    m_base->AddDataStream(m_sess);
    ASSERT_TRUE(zvtest::WaitUntil([&] { return m_sess->IsOnline(); }));
    settings.trade = m_trade.get();
    settings.base = m_base.get();
    settings.instruments = m_sess.get();
    settings.poster = &m_poster;
    m_doc = std::make_unique<CTradeDoc>(settings);
    ASSERT_TRUE(m_doc->OnNewDocument());
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        const auto own = m_doc->OwnDealsStream();
        return own.get() != nullptr && own->IsOnline();
    }));
    EXPECT_TRUE(static_cast<std::string>(m_doc->OwnDealsStream()->GetName())
                    .starts_with("VALMO_OPTTRADE_REPL"));
    // The own deals and the book are the options market's.
    const std::string channels = Channels();
    EXPECT_NE(channels.find("VALMO_OPTTRADE_REPL"), std::string::npos) << channels;
    EXPECT_NE(channels.find("VALMO_OPTAGGR"), std::string::npos) << channels;
    EXPECT_EQ(channels.find("VALMO_FUTAGGR"), std::string::npos) << channels;
}

}  // namespace
