// The dumps of schemes and table schemes, read back from the process log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "scheme_test_util.h"
#include "zvsys/log.h"
#include "zvsys/scheme.h"
#include "zvsys/trace.h"
#include "zvtest/log_capture.h"
#include "zvtest/scratch_dir.h"
#include "zvtest/traced_log.h"

namespace {

using namespace zvtest;
namespace fs = std::filesystem;

// Covers what a dump can show: a source with a default, a unique and a two-field index, a custom
// attribute, and a view with another primary table.
const char kText[] =
    "[dbscheme:S]\ntable=t1\nview=v1\nlifenumber=7\n"
    "[table:S:t1]\nfield=id,i4\nfield=price,d16.5,quotes.last,\"1.5\"\n"
    "index=IDX_ID,unique,id\nindex=IDX_P,price,desc,id\nprimary_key=id\nstore=disk\n"
    "[view:S:v1]\nfield=id,i4,t1.id\nprimary_table=t1\n";

using zvtest::TracedLog;

TEST(SchemeDump, SchemeDumpWaitsForItsSwitch) {
    SchemePtr s = Build(kText, "S");
    ASSERT_TRUE(s);
    TracedLog log;
    // With the switch off neither call may log, and the null scheme must be accepted too.
    DumpScheme(s.get());
    DumpScheme(nullptr);
    EXPECT_EQ(TracedLog::Take(), "");
    // The same site's switch, as another process would flip it.
    ZvTraceSwitch* sw = trcheckEx_ZvLogCustExvDef(ZV_LOG_PROCESS, 0, "Scheme", "---Scheme '%s'", 0);
    // The switch is read and written atomically because it can be changed while other code is
    // reading it.
    ASSERT_EQ(__atomic_load_n(sw, __ATOMIC_RELAXED), 0);
    __atomic_store_n(sw, 2, __ATOMIC_RELAXED);
    DumpScheme(s.get());
    __atomic_store_n(sw, 0, __ATOMIC_RELAXED);
    // Items are numbered from 0 in scheme order. An index that is not unique leaves that word's
    // place empty, hence the two blanks in "t1  price".
    EXPECT_EQ(TracedLog::Take(),
              ";Scheme;;---Scheme 'S'\n"
              ";Scheme;;  Table t1 (idx 0, primary t1, key id):\n"
              ";Scheme;;    field 0 id[i4, 4.0]<-\"t1.id\" default \"\"\n"
              ";Scheme;;    field 1 price[d16.5, 16.5]<-\"quotes.last\" default \"1.5\"\n"
              ";Scheme;;    index 0 IDX_ID t1 unique id asc \n"
              ";Scheme;;    index 1 IDX_P t1  price desc id asc \n"
              ";Scheme;;    custom field store disk\n"
              ";Scheme;;  View v1 (idx 1, primary t1, key ):\n"
              ";Scheme;;    field 0 id[i4, 4.0]<-\"t1.id\" default \"\"\n"
              ";Scheme;;Lifenumber 7\n"
              ";Scheme;;---\n");
    // The switch is back at 0, so a second dump adds nothing.
    DumpScheme(s.get());
    EXPECT_EQ(TracedLog::Take(), "");
}

TEST(SchemeDump, TableDumpAtIndentZero) {
    SchemePtr s = Build(kText, "S");
    NS_ZvSysScheme::ZvDBTableScheme* view = nullptr;
    ASSERT_EQ(ZvSchemeGetItemByName(s.get(), "v1", &view, ZV_SCHEME_ITEM_VIEW), 0u);
    TablePtr held(view);
    // Kind 0 is neither table nor view, so its dump is the single error line.
    NS_ZvSysScheme::ZvDBTableScheme* recordset = IntCreateTableScheme("q", 0);
    TablePtr held_recordset(recordset);
    CaptureLog();
    // No switch is set for this form. The view shows idx 0 here, although it is item 1 in its
    // scheme.
    DumpTableScheme(view);
    DumpTableScheme(recordset);
    DumpTableScheme(nullptr);
    // printf's "%*c" writes its blank even at width 0.
    EXPECT_EQ(GetCapturedLog(),
              ";Scheme;; View v1 (idx 0, primary t1, key ):\n"
              ";Scheme;;  field 0 id[i4, 4.0]<-\"t1.id\" default \"\"\n"
              ";Scheme;error;Wrong item type q\n");
}

}  // namespace
