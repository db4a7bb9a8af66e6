// The wire forms as someone else writes and reads them: python3 (with the
// Debian packages python3-snappy and python3-lz4) decompresses the encoder's
// bodies, and writes DATA for fixed rows that the client must decode.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/data_fixture.h"
#include "zvtest/child_process.h"
#include "zvtest/scratch_dir.h"

namespace zvrepltest {
namespace {

constexpr const char* kPython = "/usr/bin/python3";

// An unopened file reads as no bytes, because the iterator over a failed stream equals the end
// iterator at once. A missing file therefore shows up only in the checks on the bytes.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
// The stream is a temporary and closes at the end of the statement, so the bytes are on disk
// before a child process opens the file.
void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

TEST_F(DataTest, PythonReadsTheEncodersBodies) {
    zvexch::StreamData d;
    d.rows = 300;
    m_server->AddStream("ALL", MakeSchemeOf(AllTypes()), -1, d);
    const zvexch::ReplTable* t = m_server->Table("ALL", "T0");
    zvexch::TableCodec codec;
    codec.table = t;
    // Field indexes run from 0 in table order and none is left out, so the codec covers the whole
    // row.
    for (uint32_t f = 0; f < t->Fields().size(); ++f) codec.fields.push_back(f);
    zvtest::ScratchDir dir;
    const std::string script = dir.Path("check.py");
    // The script takes the kind, the body file and the plain data file, and exits 0 only when the
    // unpacked body equals the data; a Python exception also gives a nonzero status. The LZ4 block
    // carries no length of its own here, so the size of the plain data is passed in.
    std::ofstream(script) << "import sys, snappy, lz4.block\n"
                             "kind, body, data = int(sys.argv[1]), open(sys.argv[2],'rb').read(), "
                             "open(sys.argv[3],'rb').read()\n"
                             "out = snappy.uncompress(body) if kind == 2 else "
                             "lz4.block.decompress(body, uncompressed_size=len(data))\n"
                             "sys.exit(0 if out == data else 1)\n";
    for (uint32_t kind : {2u, 3u}) {
        zvexch::DataSpec spec;
        spec.compress = kind;
        // The run points at the codec, which must live until EncodeData has returned.
        spec.runs.push_back({&codec, t->From(0), true});
        const zvexch::EncodedData e = zvexch::EncodeData(spec);
        // Both files are overwritten in each round, and the program is waited for before the next
        // kind replaces them.
        WriteAll(dir.Path("body"), e.body);
        WriteAll(dir.Path("data"), e.record_data);
        EXPECT_EQ(zvtest::RunProgram(
                      {kPython, script, std::to_string(kind), dir.Path("body"), dir.Path("data")}),
                  0)
            << kind;
    }
}

TEST_F(DataTest, ClientDecodesWhatPythonWrites) {
    zvexch::StreamData d;
    d.silent = true;
    m_server->AddStream("ALL", MakeSchemeOf(AllTypes()), -1, d);
    Sink sink;
    ZvReplDatastream h = OpenSink(1, &sink, "ALL");
    // The stream is pumped only as far as REQUESTED; the DATA message is then handed straight to
    // the client.
    ASSERT_TRUE(Pump([&] { return State(h) == ZvREPL_STATE_REQUESTED; }));
    zvtest::ScratchDir dir;
    const std::string script = dir.Path("write.py");
    // T1 (server table 1): replID, replRev, replAct i8; qty i4; px d12.2; tag c4.
    std::ofstream(script)
        << "import sys, struct, snappy\n"
           "rows = [(1, 1, 42, [0,0,0,12,34,56], b'ab'), (2, 2, -7, [0,0,0,0,0,5], b'wxyz')]\n"
           "data = b''\n"
           "for rid, rev, qty, digits, tag in rows:\n"
           "    data += struct.pack('<qqqi', rid, rev, 0, qty)\n"
           "    data += struct.pack('<H', 12 * 256 + 2) + bytes(digits)\n"
           "    data += struct.pack('<I', len(tag) + 1) + tag + b'\\0'\n"
           "body = snappy.compress(data)\n"
           "info = struct.pack('<III', 0x4, len(data), 2) + struct.pack('<IIIIB', 1, len(rows), 0, "
           "0, 1)\n"
           "open(sys.argv[1] + '/info', 'wb').write(info)\n"
           "open(sys.argv[1] + '/body', 'wb').write(body)\n";
    // The fixed part of a row is 3 * 8 + 4 + 8 = 36 bytes, followed by a length and the tag with
    // its null. The rows take 36 + 4 + 3 = 43 and 36 + 4 + 5 = 45 bytes, so the plain length in
    // info is 88.
    ASSERT_EQ(zvtest::RunProgram({kPython, script, dir.dir().string()}), 0);
    const std::vector<uint8_t> info = ReadAll(dir.Path("info"));
    const std::vector<uint8_t> body = ReadAll(dir.Path("body"));
    CZvMsgPtr m = DataMessage(h, info, nullptr, body);
    ASSERT_EQ(ZvReplProcessMessage(m_conn, m), 1);
    EXPECT_TRUE(sink.Has("notif 17 0x0 1"));
    EXPECT_EQ(State(h), ZvREPL_STATE_ONLINE);
    std::lock_guard<std::mutex> g(sink.mutex);
    ASSERT_EQ(sink.rows.size(), 2u);
    const Row& r = sink.rows[1];
    EXPECT_EQ(r.table, 1u);
    EXPECT_EQ(r.id, 2);
    int32_t qty;
    // The three i8 fields fill bytes 0 to 23, which puts qty at 24, px at 28 and tag at 36.
    std::memcpy(&qty, r.image.data() + 24, 4);
    EXPECT_EQ(qty, -7);
    // The script's 12 * 256 + 2 is 0x0C02, stored low byte first, followed by the six digit bytes
    // unchanged.
    const uint8_t px[] = {0x02, 0x0C, 0, 0, 0, 0, 0, 5};
    EXPECT_EQ(0, std::memcmp(r.image.data() + 28, px, sizeof px));
    // In the row image the tag stands at its fixed place without the length that precedes it on
    // the wire.
    EXPECT_STREQ(reinterpret_cast<const char*>(r.image.data() + 36), "wxyz");
}

}  // namespace
}  // namespace zvrepltest
