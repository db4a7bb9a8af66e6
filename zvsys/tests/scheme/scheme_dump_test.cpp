// The dumps of schemes and table schemes, read back from the process log.
#include <gtest/gtest.h>

#include <string>

#include "../log/log_capture.h"
#include "scheme/scheme_log.h"
#include "scheme_test_util.h"
#include "zvsys/scheme.h"

namespace {

using namespace zvtest;

const char kText[] =
    "[dbscheme:S]\ntable=t1\nview=v1\nlifenumber=7\n"
    "[table:S:t1]\nfield=id,i4\nfield=price,d16.5,quotes.last,\"1.5\"\n"
    "index=IDX_ID,unique,id\nindex=IDX_P,price,desc,id\nprimary_key=id\nstore=disk\n"
    "[view:S:v1]\nfield=id,i4,t1.id\nprimary_table=t1\n";

TEST(SchemeDump, SchemeDumpWaitsForItsSwitch) {
    SchemePtr s = Build(kText, "S");
    ASSERT_TRUE(s);
    CaptureLog();
    DumpScheme(s.get());
    EXPECT_EQ(GetCapturedLog(), "");

    NS_ZvSysScheme::SetDumpSwitch(true);
    CaptureLog();
    DumpScheme(s.get());
    DumpScheme(nullptr);
    const std::string dumped = GetCapturedLog();
    NS_ZvSysScheme::SetDumpSwitch(false);
    EXPECT_EQ(dumped,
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
}

TEST(SchemeDump, TableDumpAtIndentZero) {
    SchemePtr s = Build(kText, "S");
    NS_ZvSysScheme::ZvDBTableScheme* view = nullptr;
    ASSERT_EQ(ZvSchemeGetItemByName(s.get(), "v1", &view, ZV_SCHEME_ITEM_VIEW), 0u);
    TablePtr held(view);
    NS_ZvSysScheme::ZvDBTableScheme* recordset = IntCreateTableScheme("q", 0);
    TablePtr held_recordset(recordset);
    CaptureLog();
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
