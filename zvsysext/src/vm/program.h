// The program object: byte code, the interpreter's run state, and the
// external functions that its define statements bound. One thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "field.h"
#include "zvsys/dl.h"
#include "zvsysext/vm.h"

namespace NS_ZvVM {

// Opcodes; the numbers are stored in blocks.
enum Opcode : uint8_t {
    OP_LDV = 0,
    OP_LDC = 1,
    OP_LDCS = 2,
    OP_LDCB = 3,
    OP_STV = 4,
    OP_ADD = 5,
    OP_SUB = 6,
    OP_MUL = 7,
    OP_DIV = 8,
    OP_EQ = 9,
    OP_NE = 10,
    OP_GE = 11,
    OP_GT = 12,
    OP_LE = 13,
    OP_LT = 14,
    OP_JMPF = 15,
    OP_JMP = 16,
    OP_JMPT_NOPOP = 17,
    OP_JMPF_NOPOP = 18,
    OP_POP = 19,
    OP_FIELD = 20,
    OP_CHECK = 21,
    OP_EMPTY = 22,
    OP_FIRM = 23,
    OP_EXTERN = 24,
    OP_BAND = 25,
    OP_SUBSTR = 26,
    OP_NULL = 27,
    OP_SEQ1_BEGIN = 28,
    OP_SEQ1_END = 29,
    OP_COUNT_ = 30,
};

// The value stack: variants by value in storage that only grows, so that
// pushing and popping stay inline in the interpreter's loop. Push may throw
// std::bad_alloc when it has to grow; the stack is unchanged then.
class ValueStack {
  public:
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    ZvVMVariant& back() { return m_items[m_size - 1]; }
    // The entry below the top; needs size() >= 2.
    ZvVMVariant& below_top() { return m_items[m_size - 2]; }
    ZvVMVariant* begin() { return m_items.data(); }
    ZvVMVariant* end() { return m_items.data() + m_size; }
    void push_back(const ZvVMVariant& v) {
        if (m_size == m_items.size()) Grow();
        m_items[m_size++] = v;
    }
    // A new top entry of kind 0 for the caller to fill where it lies (no
    // variant is built elsewhere and copied in).
    ZvVMVariant& push_slot() {
        if (m_size == m_items.size()) Grow();
        ZvVMVariant& v = m_items[m_size++];
        v.kind = ZV_VM_NONE;
        return v;
    }
    void pop_back() { --m_size; }
    void clear() { m_size = 0; }

  private:
    void Grow() { m_items.resize(m_items.empty() ? 16 : 2 * m_items.size()); }

    std::vector<ZvVMVariant> m_items;
    size_t m_size = 0;
};

struct VariableSite {
    uint64_t environment = 0;
    const ZvVMVariant* value = nullptr;
};

// The handlers of decoded instructions: the opcodes, then the machine's own.
enum Handler : uint8_t {
    kHandleOpcodes = OP_COUNT_ - 1,
    kNotDecoded,  // decoded when first reached
    kTrap,        // malformed: raises its error when reached
    kEnd,         // the end of the code
    kHandlerCount_,
};

// One instruction of the byte code, decoded where it starts the first time
// a run reaches it: its handler, its operands read and checked, and its
// length to the next instruction. The code does not change once loaded, so
// every later run reads the same. An instruction that cannot be read
// decodes to the error that reading it raises (kTrap): only a run that
// reaches it fails, at the same point and with the same error as before.
struct Decoded {
    uint8_t handler = kNotDecoded;
    uint8_t jump_ok = 0;  // the jump target lies ahead and within the code
    uint32_t length = 0;
    // LDC and LDCS: kind or text length; jumps: the target offset; LDV and
    // STV: name length; a trap: its error code.
    uint32_t a = 0;
    // LDV: its VariableSite; FIELD: its FieldSite; LDCB: its constant; a
    // trap: the offset its error names.
    uint32_t c = 0;
    union {
        uint64_t bits;     // LDC
        const char* text;  // LDCS, LDV, STV: in the code; a trap: its message
    } b{0};
};
static_assert(sizeof(Decoded) == 24);

struct BoundLibrary {
    ZvDLModule module;
    ZvVMExtDeinitFunc deinit;
};

}  // namespace NS_ZvVM

struct ZvVMProgram {
    ZvVMProgram() = default;
    ZvVMProgram(const ZvVMProgram&) = delete;
    ZvVMProgram& operator=(const ZvVMProgram&) = delete;
    // Unbinds what is still bound and frees the value stack.
    ~ZvVMProgram();

    std::vector<uint8_t> code;

    // The code decoded: one entry per byte offset (and one past the end),
    // filled as runs reach them; made on the first run.
    std::vector<NS_ZvVM::Decoded> decoded;
    // Where each LDV last found its variable, and in which environment (by
    // id); what each FIELD learnt of its field; each LDCB's decimal.
    std::vector<NS_ZvVM::VariableSite> variable_sites;
    std::vector<NS_ZvVM::FieldSite> field_sites;
    std::vector<ZvVMVariant> constants;

    // Run state.
    NS_ZvVM::ValueStack stack;  // the program owns every STR on it
    std::vector<uint64_t> marks;
    uint64_t extern_floor = 0;
    NS_ZvVM::FieldCache field_cache;

    std::vector<NS_ZvVM::BoundLibrary> libraries;
    std::map<std::string, ZvVMExtFunc, std::less<>> externals;
    std::vector<uint8_t> define_area;
};

namespace NS_ZvVM {

// Compiles the text into an empty program: 0 or the error's code (logged).
// Memory exhaustion escapes as std::bad_alloc.
ZvErrCode Compile(ZvVMProgram* program, const char* text);

// Blocks: the 16-byte header ("!BC", code offset, define offset, total
// size), the code, the define area.
ZvErrCode SaveToBlock(const ZvVMProgram* program, void* buffer, uint32_t* size);
ZvErrCode LoadFromBlock(ZvVMProgram* program, const void* block, uint64_t size);

// Where a define binding comes from: a define statement being compiled, or
// a block being loaded (which needs "define_from_blocks").
enum class DefineSource { kText, kBlock };

// Binds one define record: a function name to an entry of an allowed
// library, after calling its init entry. 0 or the VM code.
ZvErrCode BindExternal(ZvVMProgram* program, const char* function, const char* library,
                       const char* function_entry, const char* init_entry, const char* deinit_entry,
                       const char* argument, DefineSource source);
// Calls every deinit entry and releases every library, in binding order:
// 0 or the first failure's code. A second call finds nothing to do.
ZvErrCode UnbindExternals(ZvVMProgram* program);

// Decodes the instruction at `offset` (below the code's size) into
// program->decoded[offset], adding the sites and constants it needs. Memory
// exhaustion escapes as std::bad_alloc, the entry left undecoded.
void DecodeAt(ZvVMProgram* program, uint32_t offset);

}  // namespace NS_ZvVM
