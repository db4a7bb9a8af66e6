// Decoding one instruction of the byte code into its entry (program.h). The
// operands are read and checked here exactly as a run reads them, in the
// same order: the first check that fails makes the entry a trap that raises
// that error, with its message, code and offset, when a run reaches it.
#include <cstring>

#include "program.h"
#include "variant.h"
#include "vm_error.h"
#include "zvsys/bcd.h"

namespace NS_ZvVM {

namespace {

// A check that failed while reading operands.
struct Malformed {
    const char* message;
    ZvErrCode code;
    uint32_t offset;  // the byte the error names
};

class Reader {
  public:
    Reader(const std::vector<uint8_t>& code, uint32_t offset)
        : m_code(code.data()), m_size(static_cast<uint32_t>(code.size())), m_pc(offset + 1) {}

    uint32_t Pc() const { return m_pc; }
    uint32_t Size() const { return m_size; }
    const uint8_t* At(uint32_t offset) const { return m_code + offset; }
    // The last byte read.
    uint32_t Last() const { return m_pc == 0 ? 0 : m_pc - 1; }

    void Bytes(void* out, uint32_t n) {
        if (m_size - m_pc < n)
            throw Malformed{"get byte code data copy", zverr::VM_ILLEGAL_OPCODE, m_size - 1};
        std::memcpy(out, m_code + m_pc, n);
        m_pc += n;
    }
    uint32_t U32() {
        uint8_t b[4];
        Bytes(b, 4);
        return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    }
    // A str operand: its text and length without the terminator, which must
    // end it.
    const char* Str(uint32_t* length) {
        const uint32_t n = U32();
        if (n == 0 || m_size - m_pc < n || m_code[m_pc + n - 1] != 0)
            throw Malformed{"get byte code string pointer ", zverr::VM_ILLEGAL_OPCODE, Last()};
        const auto* text = reinterpret_cast<const char*>(m_code + m_pc);
        m_pc += n;
        *length = n - 1;
        return text;
    }

  private:
    const uint8_t* m_code;
    uint32_t m_size;
    uint32_t m_pc;
};

// Fills the entry from the operands; throws Malformed or std::bad_alloc.
void Decode(ZvVMProgram* p, uint32_t offset, Decoded& d) {
    Reader in(p->code, offset);
    const uint8_t op = p->code[offset];
    switch (op) {
        case OP_LDV: {
            d.b.text = in.Str(&d.a);
            d.c = static_cast<uint32_t>(p->variable_sites.size());
            p->variable_sites.emplace_back();
            break;
        }
        case OP_STV:
            d.b.text = in.Str(&d.a);
            break;
        case OP_LDC: {
            const uint32_t kind = in.U32();
            uint64_t bits = 0;
            if (kind == ZV_VM_INT32 || kind == ZV_VM_UINT32) {
                bits = in.U32();
            } else if (kind == ZV_VM_INT64 || kind == ZV_VM_UINT64 || kind == ZV_VM_DOUBLE) {
                in.Bytes(&bits, 8);
            } else {
                throw Malformed{"get byte code var of LDC", zverr::VM_ILLEGAL_OPCODE, in.Last()};
            }
            d.a = kind;
            d.b.bits = bits;
            break;
        }
        case OP_LDCS: {
            if (in.U32() != ZV_VM_STR)
                throw Malformed{"get byte code var of LDCS", zverr::VM_ILLEGAL_OPCODE, in.Last()};
            uint32_t length = 0;
            d.b.text = in.Str(&length);
            d.a = length + 1;
            break;
        }
        case OP_LDCB: {
            const char* message = "get byte code var of LDCB";
            if (in.U32() != ZV_VM_BCD)
                throw Malformed{message, zverr::VM_ILLEGAL_OPCODE, in.Last()};
            const uint32_t size = in.U32();
            if (size < 2 || size > sizeof(ZvBCDII) || in.Size() - in.Pc() < size)
                throw Malformed{message, zverr::VM_ILLEGAL_OPCODE, in.Last()};
            const uint8_t* type_word = in.At(in.Pc());
            const int type = type_word[0] | type_word[1] << 8;
            if (!DecimalTypeValid(type) || DecimalStoredSize(type) != size)
                throw Malformed{message, zverr::VM_ILLEGAL_OPCODE, in.Last()};
            ZvVMVariant v;
            std::memset(&v, 0, sizeof v);
            in.Bytes(&v.bcd, size);
            const ZvErrCode code = BcdStatusCode(ZvBCDIICheck(&v.bcd));
            if (code != 0) throw Malformed{message, code, in.Last()};
            v.kind = ZV_VM_BCD;
            d.c = static_cast<uint32_t>(p->constants.size());
            p->constants.push_back(v);
            break;
        }
        case OP_JMPF:
        case OP_JMP:
        case OP_JMPT_NOPOP:
        case OP_JMPF_NOPOP: {
            d.a = in.U32();
            // Jumps go forward only, at most to the end of the code.
            d.jump_ok = d.a <= in.Size() && d.a >= in.Pc();
            d.c = in.Last();
            break;
        }
        case OP_FIELD:
            d.c = static_cast<uint32_t>(p->field_sites.size());
            p->field_sites.emplace_back();
            break;
        case OP_ADD:
        case OP_SUB:
        case OP_MUL:
        case OP_DIV:
        case OP_EQ:
        case OP_NE:
        case OP_GE:
        case OP_GT:
        case OP_LE:
        case OP_LT:
        case OP_POP:
        case OP_CHECK:
        case OP_EMPTY:
        case OP_FIRM:
        case OP_EXTERN:
        case OP_BAND:
        case OP_SUBSTR:
        case OP_NULL:
        case OP_SEQ1_BEGIN:
        case OP_SEQ1_END:
            break;
        default:
            throw Malformed{"execute", zverr::VM_ILLEGAL_OPCODE, offset};
    }
    d.length = in.Pc() - offset;
    d.handler = op;
}

}  // namespace

void DecodeAt(ZvVMProgram* program, uint32_t offset) {
    Decoded d;
    try {
        Decode(program, offset, d);
    } catch (const Malformed& error) {
        d = Decoded{};
        d.handler = kTrap;
        d.a = error.code;
        d.c = error.offset;
        d.b.text = error.message;
    }
    program->decoded[offset] = d;
}

}  // namespace NS_ZvVM
