// Notification messages of any type, body and fields, and rows of any table
// index, into a terminal's data stream in each state: the stream must take
// them without reading outside what it was given, keep one revision and
// one statistics entry per table of its scheme, and never leave a removal
// (states 7 and 8) because of a notification.
//   input: state byte, flags byte (bit 0: a snapshot stream, bit 1: two
//          filters, bit 2: filters of another count than their tables),
//          then items to the end:
//            0 notification: u32 type, u8 field count, per field u8 name
//              (Zv_Body, ZvReplRevs, Zv_Redirect_Address, Zv_Type, other),
//              u8 length and the bytes
//            1 row: u8 table index (a null record; table 3 throws)
//            2 state: u8 state for the stream word
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "ext/data_stream.h"
#include "ext/schemes/vm.h"
#include "zvreplclient/repl.h"
#include "zvsys/msg.h"

namespace {

class FuzzStream : public ext::CZvDataStreamBase {
  public:
    FuzzStream(uint32_t type, uint8_t flags) : CZvDataStreamBase(nullptr), m_type(type) {
        m_name = "FUZZ_REPL";
        if (flags & 2) {
            m_filtered_tables = {0, 1};
            m_filters = {"(set res 1)", "(if(= (field rec isin_id) 3)(set res 1)(set res 0))"};
            if (flags & 4) m_filters.pop_back();
        }
        AddLifeNumListener(this, &FuzzStream::OnLifeNum);
        AddClearDeletedListener(this, &FuzzStream::OnClear);
        AddDataBeginListener(this, &FuzzStream::OnBlock);
        AddDataEndListener(this, &FuzzStream::OnBlock);
    }
    ~FuzzStream() override { RemoveListenersBoundTo(this); }

    ZvErrCode CreateScheme(NS_ZvSysScheme::ZvDBScheme** scheme) override {
        return CreateVMScheme(scheme);
    }
    uint32_t GetStreamType() override { return m_type; }
    void OnData(ZvDBRecord*, uint64_t table) override {
        if (table == 3) throw std::invalid_argument("refused row");
        ++m_rows;
    }

  private:
    void OnLifeNum(uint32_t) { ++m_events; }
    void OnClear(uint32_t, int64_t) { ++m_events; }
    void OnBlock() { ++m_events; }

    uint32_t m_type;
    uint64_t m_rows = 0;
    uint64_t m_events = 0;
};

const char* const kFieldNames[] = {"Zv_Body", "ZvReplRevs", "Zv_Redirect_Address", "Zv_Type",
                                   "x-other"};

struct Reader {
    const uint8_t* p;
    size_t left;
    bool Take(void* out, size_t n) {
        if (left < n) return false;
        std::memcpy(out, p, n);
        p += n;
        left -= n;
        return true;
    }
};

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = ZvReplStartup() == 0;
    if (!started || size < 2) return 0;
    Reader in{data + 2, size - 2};
    FuzzStream stream((data[1] & 1) ? 0x100 : 0x101, data[1]);
    stream.Create();
    Check(stream.GetState() == ext::CZvDataStreamBase::kCreated);
    stream.SetState(data[0] % 9);
    uint8_t kind = 0;
    while (in.Take(&kind, 1)) {
        const int32_t before = stream.GetState();
        switch (kind % 3) {
            case 0: {
                uint32_t type = 0;
                uint8_t fields = 0;
                if (!in.Take(&type, 4) || !in.Take(&fields, 1)) break;
                CZvMsgPtr msg;
                if (ZvMsgCreateMessage(msg.Put()) != 0) return 0;
                ZvMsgSetType(msg, type);
                for (uint8_t f = 0; f < fields % 5; ++f) {
                    uint8_t name = 0, length = 0;
                    if (!in.Take(&name, 1) || !in.Take(&length, 1)) break;
                    // The bytes are copied into a buffer of their exact size,
                    // so a read past them is a read past the allocation.
                    std::vector<uint8_t> bytes(std::min<size_t>(length, in.left));
                    in.Take(bytes.data(), bytes.size());
                    ZvMsgSetField(msg, kFieldNames[name % 5], bytes.data(), bytes.size());
                }
                uint64_t body = 0;
                ZvMsgGetBodySize(msg, &body);
                ext::CZvDataStreamBase::DataStreamCallback(nullptr, 0, msg, &stream, body);
                if (before == ext::CZvDataStreamBase::kRemoveRequested ||
                    before == ext::CZvDataStreamBase::kRemoved)
                    Check(stream.GetState() == before);
                break;
            }
            case 1: {
                uint8_t table = 0;
                if (!in.Take(&table, 1)) break;
                ext::CZvDataStreamBase::DataStreamCallback(nullptr, table, nullptr, &stream, 0);
                Check(stream.GetState() == before);
                break;
            }
            default: {
                uint8_t state = 0;
                if (!in.Take(&state, 1)) break;
                stream.SetState(state % 10);
                break;
            }
        }
        Check(stream.GetNextRevisions().size() == ext::schemes::vm::kTableCount);
        Check(stream.GetStatistics().size() == ext::schemes::vm::kTableCount);
    }
    stream.Close();
    return 0;
}
