// The schema repository request over a stand-in for the message-queue
// client: what is sent, each kind of answer read synchronously and
// asynchronously, failures before and at sending; and the road through the
// client's own exports to a handle that is not connected.
#include "scheme/scheme_repository.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scheme_test_util.h"
#include "zvsys/mq.h"
#include "zvsys/msg.h"
#include "zvsys/scheme_block.h"
#include "zvsys/scheme_url.h"

namespace {

using namespace zvtest;
using NS_ZvSysScheme::RepositoryClient;
using NS_ZvSysScheme::ZvDBScheme;

// Plays the message-queue client: answers resolves and sends as told and
// keeps what it was given.
struct FakeClient {
    std::mutex mutex;
    // When not 0, Resolve returns it and writes no address.
    ZvErrCode resolve_rc = 0;
    std::string address = "node1.repo";
    // Answers both kinds of send. The request is kept first, so a test can look at it even when
    // the send fails.
    ZvErrCode send_rc = 0;
    CZvMsgPtr answer;  // what a send answers (a new reference each time)

    // The calls as text in the order they came, so one comparison shows both what was called and
    // what was not.
    std::vector<std::string> calls;
    ZvMQConnHandle connection = nullptr;
    uint32_t timeout_ms = 0;
    CZvMsgPtr request;
    // Set by an asynchronous send that succeeds and cleared by Deliver, so a non-null handler
    // means an answer is still owed.
    ZvMQMsgCallback handler = nullptr;
    void* context = nullptr;

    // The client table holds plain functions without a context argument, so they find the running
    // test's object through this pointer. It is returned by reference so that the fixture can set
    // it.
    static FakeClient*& Current() {
        static FakeClient* current = nullptr;
        return current;
    }
    // Notes the service, the size of the buffer offered and whether a list of exclusions came
    // along. "resolve schemas 1024" therefore also says that nothing was excluded. The size is
    // left as it was, so the caller has to find the address's end by its terminator.
    static ZvErrCode Resolve(ZvMQConnHandle h, const char* service, char* buffer, uint64_t* size,
                             const char* const* excluded, uint32_t count) {
        FakeClient& c = *Current();
        c.calls.push_back("resolve " + std::string(service) + " " + std::to_string(*size) +
                          (excluded == nullptr && count == 0 ? "" : " excluded"));
        c.connection = h;
        if (c.resolve_rc) return c.resolve_rc;
        std::strcpy(buffer, c.address.c_str());
        return 0;
    }
    // Takes a message handle of its own, so the test can read the request after the call under
    // test has returned, whatever that call does with its handle.
    void Keep(ZvMQConnHandle h, ZvMsg* msg, uint32_t timeout) {
        connection = h;
        timeout_ms = timeout;
        ZvMsg* held = nullptr;
        ZvMsgDuplicateMessageHandle(msg, &held);
        request.Reset(held);
    }
    static ZvErrCode Send(ZvMQConnHandle h, ZvMsg* msg, ZvMsg** reply, uint32_t timeout) {
        FakeClient& c = *Current();
        c.calls.push_back("send");
        c.Keep(h, msg, timeout);
        if (c.send_rc) return c.send_rc;
        // The caller gets a new handle and may free it; the answer stays with the fake for further
        // sends.
        ZvMsgDuplicateMessageHandle(c.answer, reply);
        return 0;
    }
    static ZvErrCode AsyncSend(ZvMQConnHandle h, ZvMsg* msg, uint32_t timeout,
                               ZvMQMsgCallback handler, void* context) {
        FakeClient& c = *Current();
        c.calls.push_back("async send");
        c.Keep(h, msg, timeout);
        // A failed send returns before the handler is stored, so it leaves nothing that could be
        // called later.
        if (c.send_rc) return c.send_rc;
        c.handler = handler;
        c.context = context;
        return 0;
    }
    // Hands the answer to the pending handler, as a reader thread would.
    void Deliver(ZvMsg* reply) {
        // The handler runs on a foreign thread, but the join comes at once. The test can then read
        // what the callback wrote without a lock.
        std::thread reader([&] { handler(reply, context); });
        reader.join();
        handler = nullptr;
    }
};

class SchemeRepositoryTest : public testing::Test {
  protected:
    // The object is set before the functions are installed, because they read through Current()
    // without a check. TearDown goes the other way round.
    void SetUp() override {
        FakeClient::Current() = &m_client;
        m_previous = NS_ZvSysScheme::SetRepositoryClient(&kFake);
    }
    void TearDown() override {
        // Puts back the earlier client, which the test outside this fixture relies on to reach the
        // real exports.
        NS_ZvSysScheme::SetRepositoryClient(m_previous);
        FakeClient::Current() = nullptr;
    }

    static constexpr RepositoryClient kFake{&FakeClient::Resolve, &FakeClient::Send,
                                            &FakeClient::AsyncSend};
    // A made-up handle that the fake stores and the test compares, but nobody reads through. A
    // reinterpret_cast is no constant expression, hence const and not constexpr.
    static inline const auto kConn = reinterpret_cast<ZvMQConnHandle>(7);

    FakeClient m_client;
    const RepositoryClient* m_previous = nullptr;
};

// Returns the field's full length, including a stored terminator, so the expected strings must
// count it. A missing field gives "(none)", which keeps it apart from an empty one.
std::string TextField(ZvMsg* msg, const char* name) {
    const void* data = nullptr;
    uint64_t size = 0;
    if (ZvMsgGetBinaryField(msg, name, &data, &size) != 0) return "(none)";
    return std::string(static_cast<const char*>(data), size);
}

std::vector<char> BlockOf(ZvDBScheme* scheme) {
    std::vector<char> block(4096);
    // Carries the room available into the call and the length written out of it; the block is then
    // cut to that length.
    uint64_t size = block.size();
    EXPECT_EQ(ZvSchemeSaveSchemeToBlock2(scheme, block.data(), &size, ZV_SCHEME_BLOCK_CUSTOM), 0u);
    block.resize(size);
    return block;
}

const char kText[] =
    "[dbscheme:Orders]\ntable=orders\nlifenumber=3\n"
    "[table:Orders:orders]\nfield=id,i8\nfield=price,d16.5\nindex=IDX,unique,id\nstore=disk\n";

// An answer of the repository: type, "error_code" and "schema_data" as given.
CZvMsgPtr Answer(uint32_t type, const uint32_t* error_code, const std::vector<char>* block) {
    CZvMsgPtr msg;
    ZvMsgCreateMessage(msg.Put());
    ZvMsgSetType(msg, type);
    ZvMsgSetCategory(msg, "_SchemaRepository_");
    // A null pointer leaves the field out altogether, which is how the answers with a missing
    // field are made.
    if (error_code) ZvMsgSetFieldUINT32(msg, "error_code", *error_code);
    if (block) ZvMsgSetField(msg, "schema_data", block->data(), block->size());
    return msg;
}

// The messaging layer's failure report with the body given.
CZvMsgPtr FailureReport(const std::string& body) {
    CZvMsgPtr msg;
    ZvMsgCreateMessage(msg.Put());
    ZvMsgSetType(msg, 0);
    ZvMsgSetCategory(msg, "Zv_System");
    ZvMsgSetAddrFrom(msg, ".router");
    // An empty string sets no body at all.
    if (!body.empty()) ZvMsgSetBody(msg, body.data(), body.size());
    return msg;
}

// Copies the bytes as they lie in memory, so the order is little-endian on a little-endian
// machine.
std::string Le32(uint32_t v) {
    return std::string(reinterpret_cast<const char*>(&v), 4);
}

// The code and the scheme are judged apart, because one answer brings an error and a scheme
// together.
struct AnswerCase {
    const char* what;
    CZvMsgPtr answer;
    ZvErrCode rc;
    bool scheme;  // a scheme is given out
};

// The synchronous and the asynchronous test both run through this list, so the two ways must read
// every answer alike. It is built anew for each, as the synchronous test moves the answers out.
std::vector<AnswerCase> AnswerCases() {
    SchemePtr good = Build(kText, "Orders");
    const std::vector<char> block = BlockOf(good.get());
    // A table with an index over a field it lacks, as a block carries it.
    ZvDBScheme* bad = IntCreateScheme("Orders");
    auto* table = IntCreateTableScheme("orders", ZV_SCHEME_ITEM_TABLE);
    IntAddTextCbk("t", "field", "id,i8", table);
    // The table has the field "id" alone, so "nope" makes a scheme that can be saved to a block
    // but fails its check after loading.
    IntAddTextCbk("t", "index", "IDX,nope", table);
    IntAddTable(bad, table);
    // Gives back the creator's reference. The scheme is still saved below, so it has to hold the
    // table by itself.
    ZvSchemeFreeTableScheme(table);
    const std::vector<char> bad_block = BlockOf(bad);
    ZvSchemeFreeScheme(bad);
    // Nine bytes of a good block, enough to be present but not to be parsed.
    const std::vector<char> garbage(block.begin(), block.begin() + 9);
    const uint32_t found = 0, missing = 1, other = 2;

    std::vector<AnswerCase> cases;
    cases.push_back({"found", Answer(10, &found, &block), 0, true});
    cases.push_back(
        {"no such scheme", Answer(10, &missing, nullptr), zverr::DB_EMPTY_SCHEME, false});
    // The block in this answer is good, yet no scheme comes out: an error code other than 0
    // decides before the data does.
    cases.push_back(
        {"another error", Answer(10, &other, &block), zverr::COMMON_INTERNAL_ERROR, false});
    cases.push_back({"type 11", Answer(11, &found, &block), zverr::COMMON_INTERNAL_ERROR, false});
    cases.push_back({"type 0 of another category", Answer(0, &found, &block),
                     zverr::COMMON_INTERNAL_ERROR, false});
    cases.push_back(
        {"no error code", Answer(10, nullptr, &block), zverr::MSG_FIELD_NOT_FOUND, false});
    cases.push_back(
        {"no scheme data", Answer(10, &found, nullptr), zverr::MSG_FIELD_NOT_FOUND, false});
    cases.push_back(
        {"a block cut short", Answer(10, &found, &garbage), zverr::MSG_BAD_PARSE_BLOCK, false});
    // The block is read in full and the check fails afterwards, so the caller gets the scheme
    // along with the error and must free it.
    cases.push_back({"a scheme that fails its check", Answer(10, &found, &bad_block),
                     zverr::DB_WRONG_DB_SCHEME, true});
    // A body of exactly four bytes is taken as the error code to return.
    cases.push_back({"failure report", FailureReport(Le32(zverr::MQ_NOT_CONNECTED_YET)),
                     zverr::MQ_NOT_CONNECTED_YET, false});
    cases.push_back({"failure report without body", FailureReport(""), zverr::MQ_TIMEOUT, false});
    // The literal is converted up to its first zero byte, so the body is the single byte 5. The
    // next case has five bytes. Neither is a code, and both read as MQ_TIMEOUT, like no body.
    cases.push_back(
        {"failure report, short body", FailureReport("\x05\x00"), zverr::MQ_TIMEOUT, false});
    cases.push_back(
        {"failure report, long body", FailureReport(Le32(5) + "x"), zverr::MQ_TIMEOUT, false});
    // A report that says 0 must not pass for success, since there is no scheme to give.
    cases.push_back({"failure report naming no failure", FailureReport(Le32(0)),
                     zverr::COMMON_INTERNAL_ERROR, false});
    return cases;
}

TEST_F(SchemeRepositoryTest, RequestCarriesTheNameToTheResolvedAddress) {
    SchemePtr good = Build(kText, "Orders");
    const std::vector<char> block = BlockOf(good.get());
    const uint32_t found = 0;
    m_client.answer = Answer(10, &found, &block);
    ZvDBScheme* out = nullptr;
    // The prefix is in lower case here and in upper case in the other tests; both are accepted.
    ASSERT_EQ(ZvSchemeCreateSchemeFromUrl(&out, "|mq|schemas|Orders", kConn, 1500, nullptr), 0u);
    SchemePtr held(out);
    EXPECT_EQ(m_client.calls, (std::vector<std::string>{"resolve schemas 1024", "send"}));
    EXPECT_EQ(m_client.connection, kConn);
    EXPECT_EQ(m_client.timeout_ms, 1500u);
    ZvMsg* request = m_client.request;
    // The start value 99 shows that the 0 was read from the message.
    uint32_t type = 99;
    EXPECT_EQ(ZvMsgGetType(request, &type), 0u);
    EXPECT_EQ(type, 0u);
    // The lengths count the terminator sent with each text: 10 + 1 for the address, 18 + 1 for the
    // category and 6 + 1 for the scheme name.
    EXPECT_EQ(TextField(request, "Zv_To"), std::string("node1.repo", 11));
    EXPECT_EQ(TextField(request, "Zv_Category"), std::string("_SchemaRepository_", 19));
    EXPECT_EQ(TextField(request, "schema_name"), std::string("Orders", 7));
    EXPECT_EQ(ZvSchemeEqualSchemesEx(out, good.get(), ZV_SCHEME_EQ_INDEXES_CUSTOM), 1);
}

TEST_F(SchemeRepositoryTest, AnswersReadSynchronously) {
    for (AnswerCase& c : AnswerCases()) {
        SCOPED_TRACE(c.what);
        m_client.answer = std::move(c.answer);
        // Starts as a bad non-null pointer, so a failure that forgets to clear the result is
        // noticed by the comparison with c.scheme.
        ZvDBScheme* out = reinterpret_cast<ZvDBScheme*>(8);
        EXPECT_EQ(ZvSchemeCreateSchemeFromUrl(&out, "|MQ|schemas|Orders", kConn, 100, nullptr),
                  c.rc);
        // Takes over whatever came out, including the scheme that is given together with an error.
        SchemePtr held(out);
        EXPECT_EQ(out != nullptr, c.scheme);
    }
}

TEST_F(SchemeRepositoryTest, AnswersReadAsynchronously) {
    struct Result {
        int calls = 0;
        // Starts at 1 so that a success must have been written by the callback.
        ZvErrCode rc = 1;
        SchemePtr scheme;
    };
    for (AnswerCase& c : AnswerCases()) {
        SCOPED_TRACE(c.what);
        Result result;
        ASSERT_EQ(ZvSchemeCreateSchemeFromUrlAsync(
                      "|MQ|schemas|Orders", kConn, 250, nullptr,
                      [](ZvErrCode rc, ZvDBScheme* scheme, void* user) {
                          auto* r = static_cast<Result*>(user);
                          ++r->calls;
                          r->rc = rc;
                          r->scheme.reset(scheme);
                      },
                      &result),
                  0u);
        // The answer has not been delivered yet, so a call at this point would be too early.
        EXPECT_EQ(result.calls, 0);
        EXPECT_EQ(m_client.timeout_ms, 250u);
        // Deliver calls the handler unchecked. As it also clears it, this proves a new send for
        // each case.
        ASSERT_NE(m_client.handler, nullptr);
        m_client.Deliver(c.answer);
        EXPECT_EQ(result.calls, 1);
        EXPECT_EQ(result.rc, c.rc);
        EXPECT_EQ(result.scheme != nullptr, c.scheme);
    }
}

TEST_F(SchemeRepositoryTest, FailuresBeforeAndAtSending) {
    ZvDBScheme* out = nullptr;
    int calls = 0;
    ZvErrCode called_with = 0;
    struct Seen {
        int* calls;
        ZvErrCode* rc;
    } seen{&calls, &called_with};
    // Captures nothing, as it must to convert to a plain function pointer; the counters therefore
    // travel through the user pointer.
    const auto record = [](ZvErrCode rc, ZvDBScheme* scheme, void* user) {
        auto* s = static_cast<Seen*>(user);
        ++*s->calls;
        *s->rc = rc;
        ZvSchemeFreeScheme(scheme);
    };

    m_client.resolve_rc = zverr::MQ_TIMEOUT;
    EXPECT_EQ(ZvSchemeCreateSchemeFromUrl(&out, "|MQ|schemas|Orders", kConn, 100, nullptr),
              zverr::MQ_TIMEOUT);
    // Asynchronously a failed resolve is called back and the call gives 0.
    EXPECT_EQ(
        ZvSchemeCreateSchemeFromUrlAsync("|MQ|schemas|Orders", kConn, 100, nullptr, record, &seen),
        0u);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(called_with, zverr::MQ_TIMEOUT);
    // One resolve for each of the two requests and no send after either: a failed resolve ends the
    // request.
    EXPECT_EQ(m_client.calls,
              (std::vector<std::string>{"resolve schemas 1024", "resolve schemas 1024"}));

    m_client.resolve_rc = 0;
    m_client.send_rc = zverr::MQ_NOT_CONNECTED_YET;
    EXPECT_EQ(ZvSchemeCreateSchemeFromUrl(&out, "|MQ|schemas|Orders", kConn, 100, nullptr),
              zverr::MQ_NOT_CONNECTED_YET);
    // A send that fails is returned without a call back.
    EXPECT_EQ(
        ZvSchemeCreateSchemeFromUrlAsync("|MQ|schemas|Orders", kConn, 100, nullptr, record, &seen),
        zverr::MQ_NOT_CONNECTED_YET);
    // Still the one call from the failed resolve. A caller thus learns of a failure either from
    // the return code or from the callback, not from both.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(out, nullptr);
}

// Through the client's own exports: a handle that is not connected answers
// the resolve, and its code comes back.
TEST(SchemeRepositoryClient, HandleNotConnected) {
    // This test does not use the fixture, so no fake is installed and the client has to be started
    // and cleaned up here.
    ASSERT_EQ(ZvMQStartup(), 0u);
    ZvMQConnHandle handle = nullptr;
    ASSERT_EQ(ZvMQCreateConnection(&handle), 0u);
    ZvDBScheme* out = nullptr;
    EXPECT_EQ(ZvSchemeCreateSchemeFromUrl(&out, "|MQ|schemas|Orders", handle, 100, nullptr),
              zverr::MQ_NOT_CONNECTED_YET);
    ZvErrCode called_with = 0;
    EXPECT_EQ(
        ZvSchemeCreateSchemeFromUrlAsync(
            "|MQ|schemas|Orders", handle, 100, nullptr,
            [](ZvErrCode rc, ZvDBScheme*, void* user) { *static_cast<ZvErrCode*>(user) = rc; },
            &called_with),
        0u);
    // Can be read at once, because a failed resolve calls back before the request returns.
    EXPECT_EQ(called_with, zverr::MQ_NOT_CONNECTED_YET);
    ZvMQFreeConnection(handle);
    ZvMQCleanup();
}

}  // namespace
