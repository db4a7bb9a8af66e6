#include "interpreter.h"

#include <cstring>
#include <vector>
#include <new>
#include <string>
#include <string_view>

#include "field.h"
#include "variant.h"
#include "vm_error.h"
#include "zvsys/bcd.h"
#include "zvsys/mq.h"

// The rights check of the access control lists; bound weakly so that the
// machine builds and runs where the lists are not linked in (CHECK then
// fails with COMMON:NOT_IMPLEMENTED).
extern "C" __attribute__((weak)) ZvErrCode ZvACLCheckRight(NS_ZvACL::ZvACL* acl, const char* user,
                                                           const char* right, uint32_t* granted);

namespace NS_ZvVM {

namespace {

bool IsText(const ZvVMVariant& v) {
    return v.kind == ZV_VM_STRREF || v.kind == ZV_VM_STR;
}

// A text operand's bytes without its terminator, within its length.
std::string_view TextOf(const ZvVMVariant& v) {
    if (v.str.length == 0 || v.str.text == nullptr) return {};
    const void* zero = std::memchr(v.str.text, 0, v.str.length);
    const size_t n = zero ? static_cast<size_t>(static_cast<const char*>(zero) - v.str.text)
                          : v.str.length;
    return {v.str.text, n};
}

ZvVMVariant Unsigned(uint32_t value) {
    ZvVMVariant v = NoValue();
    v.kind = ZV_VM_UINT32;
    v.u32 = value;
    return v;
}

// A popped variant that is freed when the instruction ends.
struct Popped {
    ZvVMVariant v;
    explicit Popped(ZvVMVariant value) : v(value) {}
    Popped(const Popped&) = delete;
    Popped& operator=(const Popped&) = delete;
    ~Popped() { Free(v); }
};

class Runner {
  public:
    Runner(ZvVMProgram* program, ZvVMEnvironment* environment)
        : m_p(program), m_env(environment), m_code(program->code.data()),
          m_size(program->code.size()) {}

    void Run() {
        ZvVMProgram& p = *m_p;
        while (p.pc < m_size) {
            m_op = p.pc;
            const uint8_t op = m_code[p.pc++];
            switch (op) {
                case OP_LDV: {
                    const std::string_view name = Str();
                    VariableSite& site = p.variable_sites[m_op];
                    const ZvVMVariant* value = site.value;
                    if (site.environment != m_env->Id()) {
                        value = m_env->Find(name);
                        if (value == nullptr)
                            throw CExcErr("variable '" + std::string(name) + "'",
                                          zverr::VM_VARIABLE_NOT_SET, Last(), m_code);
                        site = {m_env->Id(), value};
                    }
                    CopyInto(p.stack.push_slot(), *value);
                    break;
                }
                case OP_LDC: {
                    const uint32_t kind = U32();
                    uint64_t bits = 0;
                    if (kind == ZV_VM_INT32 || kind == ZV_VM_UINT32) {
                        bits = U32();
                    } else if (kind == ZV_VM_INT64 || kind == ZV_VM_UINT64 ||
                               kind == ZV_VM_DOUBLE) {
                        Bytes(&bits, 8);
                    } else {
                        throw CExcErr("get byte code var of LDC", zverr::VM_ILLEGAL_OPCODE, Last(),
                                      m_code);
                    }
                    ZvVMVariant& v = p.stack.push_slot();
                    v.u64 = bits;
                    v.kind = kind;
                    break;
                }
                case OP_LDCS: {
                    if (U32() != ZV_VM_STR)
                        throw CExcErr("get byte code var of LDCS", zverr::VM_ILLEGAL_OPCODE,
                                      Last(), m_code);
                    const size_t at = p.pc + 4;
                    const std::string_view text = Str();
                    ZvVMVariant& v = p.stack.push_slot();
                    v.str.length = text.size() + 1;
                    v.str.text = const_cast<char*>(reinterpret_cast<const char*>(m_code + at));
                    v.kind = ZV_VM_STRREF;
                    break;
                }
                case OP_LDCB: Ldcb(); break;
                case OP_STV: {
                    const std::string_view name = Str();
                    m_env->SetCopy(name, Top());
                    break;
                }
                case OP_ADD: Binary(BinaryOp::kAdd); break;
                case OP_SUB: Binary(BinaryOp::kSub); break;
                case OP_MUL: Binary(BinaryOp::kMul); break;
                case OP_DIV: Binary(BinaryOp::kDiv); break;
                case OP_BAND: Binary(BinaryOp::kBAnd); break;
                case OP_EQ: Comparison(CompareOp::kEq, false); break;
                case OP_NE: Comparison(CompareOp::kEq, true); break;
                case OP_GE: Comparison(CompareOp::kGe, false); break;
                case OP_GT: Comparison(CompareOp::kGt, false); break;
                case OP_LE: Comparison(CompareOp::kGt, true); break;
                case OP_LT: Comparison(CompareOp::kGe, true); break;
                case OP_JMPF: {
                    const uint32_t target = U32();
                    if (p.stack.empty()) throw CExcErr("pop", zverr::VM_STACK_UNDERFLOW);
                    ZvVMVariant& condition = p.stack.back();
                    const bool jump = !AsBool(condition);
                    Free(condition);
                    p.stack.pop_back();
                    if (jump) JumpTo(target);
                    break;
                }
                case OP_JMP: JumpTo(U32()); break;
                case OP_JMPT_NOPOP: {
                    const uint32_t target = U32();
                    if (AsBool(Top())) JumpTo(target);
                    break;
                }
                case OP_JMPF_NOPOP: {
                    const uint32_t target = U32();
                    if (!AsBool(Top())) JumpTo(target);
                    break;
                }
                case OP_POP: {
                    if (p.stack.empty()) throw CExcErr("pop", zverr::VM_STACK_UNDERFLOW);
                    Free(p.stack.back());
                    p.stack.pop_back();
                    break;
                }
                case OP_FIELD: {
                    // The value takes the record's entry; no variant is copied.
                    if (p.stack.size() < 2) {
                        Popped name(Pop()), record(Pop());
                    }
                    ZvVMVariant& name = p.stack.back();
                    ZvVMVariant& record = p.stack.below_top();
                    CheckRecordOperands(name, record, "execute FIELD");
                    const std::string text = Name(name);
                    p.stack.pop_back();  // a STRREF owns nothing
                    ZvVMVariant& slot = p.stack.back();
                    ZvDBRecord* const rec = slot.rec;
                    slot.kind = ZV_VM_NONE;
                    ReadField(rec, text.c_str(), {OpPosition(), m_code}, &m_p->field_cache, slot);
                    break;
                }
                case OP_EMPTY: {
                    Popped name(Pop()), record(Pop());
                    CheckRecordOperands(name.v, record.v, "execute EMPTY");
                    EmptyField(record.v.rec, Name(name.v).c_str(), {OpPosition(), m_code});
                    break;
                }
                case OP_NULL: {
                    Popped name(Pop()), record(Pop());
                    CheckRecordOperands(name.v, record.v, "execute NULL");
                    NullField(record.v.rec, Name(name.v).c_str(), {OpPosition(), m_code});
                    break;
                }
                case OP_CHECK: Check(); break;
                case OP_FIRM: Firm(); break;
                case OP_EXTERN: Extern(); break;
                case OP_SUBSTR: Substr(); break;
                case OP_SEQ1_BEGIN: p.marks.push_back(p.stack.size()); break;
                case OP_SEQ1_END: Seq1End(); break;
                default:
                    throw CExcErr("execute", zverr::VM_ILLEGAL_OPCODE, OpPosition(), m_code);
            }
        }
    }

  private:
    // --- operands ---
    const void* OpPosition() const { return m_code + m_op; }
    // The last byte read.
    const void* Last() const { return m_code + (m_p->pc == 0 ? 0 : m_p->pc - 1); }

    void Bytes(void* out, size_t n) {
        if (m_size - m_p->pc < n)
            throw CExcErr("get byte code data copy", zverr::VM_ILLEGAL_OPCODE, m_code + m_size - 1,
                          m_code);
        std::memcpy(out, m_code + m_p->pc, n);
        m_p->pc += n;
    }
    uint32_t U32() {
        uint8_t b[4];
        Bytes(b, 4);
        return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    }
    // A str operand: its text without the terminator, which must end it.
    std::string_view Str() {
        const uint32_t n = U32();
        if (n == 0 || m_size - m_p->pc < n || m_code[m_p->pc + n - 1] != 0)
            throw CExcErr("get byte code string pointer ", zverr::VM_ILLEGAL_OPCODE, Last(),
                          m_code);
        const auto* text = reinterpret_cast<const char*>(m_code + m_p->pc);
        m_p->pc += n;
        return {text, n - 1};
    }
    // Jumps go forward only, at most to the end of the code.
    void JumpTo(uint32_t target) {
        if (target > m_size || target < m_p->pc)
            throw CExcErr("get byte code jump", zverr::VM_ILLEGAL_OPCODE, Last(), m_code);
        m_p->pc = target;
    }

    void Ldcb() {
        const char* message = "get byte code var of LDCB";
        if (U32() != ZV_VM_BCD) throw CExcErr(message, zverr::VM_ILLEGAL_OPCODE, Last(), m_code);
        const uint32_t size = U32();
        ZvVMVariant v = NoValue();
        if (size < 2 || size > sizeof(ZvBCDII) || m_size - m_p->pc < size)
            throw CExcErr(message, zverr::VM_ILLEGAL_OPCODE, Last(), m_code);
        const int type = m_code[m_p->pc] | m_code[m_p->pc + 1] << 8;
        if (!DecimalTypeValid(type) || DecimalStoredSize(type) != size)
            throw CExcErr(message, zverr::VM_ILLEGAL_OPCODE, Last(), m_code);
        Bytes(&v.bcd, size);
        const ZvErrCode code = BcdStatusCode(ZvBCDIICheck(&v.bcd));
        if (code != 0) throw CExcErr(message, code, Last(), m_code);
        v.kind = ZV_VM_BCD;
        Push(v);
    }

    // --- the value stack ---
    // The variant is freed if the stack cannot grow.
    void Push(const ZvVMVariant& v) {
        try {
            m_p->stack.push_back(v);
        } catch (...) {
            ZvVMVariant lost = v;
            Free(lost);
            throw;
        }
    }
    ZvVMVariant Pop() {
        if (m_p->stack.empty()) throw CExcErr("pop", zverr::VM_STACK_UNDERFLOW);
        const ZvVMVariant v = m_p->stack.back();
        m_p->stack.pop_back();
        return v;
    }
    ZvVMVariant& Top() {
        if (m_p->stack.empty()) throw CExcErr("get top", zverr::VM_STACK_UNDERFLOW);
        return m_p->stack.back();
    }

    // --- instructions ---
    // Binary operations work on the two top entries where they are: no
    // variant is copied, and the left entry becomes the result.
    void Binary(BinaryOp op) {
        ValueStack& stack = m_p->stack;
        if (stack.empty()) throw CExcErr("pop", zverr::VM_STACK_UNDERFLOW);
        if (stack.size() < 2) {
            Popped right(Pop());
            throw CExcErr("get top", zverr::VM_STACK_UNDERFLOW);
        }
        ZvVMVariant& right = stack.back();
        Apply(op, stack.below_top(), right);
        Free(right);
        stack.pop_back();
    }

    void Comparison(CompareOp op, bool negate) {
        ValueStack& stack = m_p->stack;
        if (stack.size() < 2) {
            Popped right(Pop());
            Popped left(Pop());
        }
        ZvVMVariant& right = stack.back();
        ZvVMVariant& left = stack.below_top();
        const bool result = Compare(op, left, right) != negate;
        Free(right);
        stack.pop_back();
        Free(left);
        left.kind = ZV_VM_UINT32;
        left.u32 = result ? 1 : 0;
    }

    void CheckRecordOperands(const ZvVMVariant& name, const ZvVMVariant& record,
                             const char* message) {
        if (name.kind != ZV_VM_STRREF || record.kind != ZV_VM_REC)
            throw CExcErr(message, zverr::VM_WRONG_VARIABLE_TYPE, OpPosition(), m_code);
    }
    static std::string Name(const ZvVMVariant& v) { return std::string(TextOf(v)); }

    void Check() {
        Popped right(Pop()), user(Pop()), acl(Pop());
        const char* message = "execute CHECK";
        if (!IsText(right.v) || !IsText(user.v) || acl.v.kind != ZV_VM_ACL)
            throw CExcErr(message, zverr::VM_WRONG_VARIABLE_TYPE, OpPosition(), m_code);
        if (ZvACLCheckRight == nullptr) throw CExcErr(message, zverr::COMMON_NOT_IMPLEMENTED);
        uint32_t granted = 0;
        const ZvErrCode code = ZvACLCheckRight(acl.v.acl, Name(user.v).c_str(),
                                               Name(right.v).c_str(), &granted);
        if (code != 0) throw CExcErr(message, code);
        Push(Unsigned(granted ? 1 : 0));
    }

    void Firm() {
        Popped address(Pop());
        const char* message = "execute FIRM";
        if (!IsText(address.v))
            throw CExcErr(message, zverr::VM_WRONG_VARIABLE_TYPE, OpPosition(), m_code);
        char node[1025];
        uint64_t size = sizeof node;
        const ZvErrCode code = ZvMQGetNodeNameFromAddr(Name(address.v).c_str(), node, &size);
        if (code != 0) throw CExcErr(message, code, OpPosition(), m_code);
        node[sizeof node - 1] = '\0';
        const std::string_view name(node);
        std::string_view firm;
        if (const size_t at = name.find('@'); at != std::string_view::npos) {
            firm = name.substr(0, at);
        } else if (const size_t under = name.find('_'); under != std::string_view::npos) {
            const std::string_view rest = name.substr(under + 1);
            firm = rest.substr(0, rest.find('_'));
        }
        Push(MakeText(firm.data(), firm.size()));
    }

    void Substr() {
        Popped length(Pop()), start(Pop()), text(Pop());
        if (length.v.kind != ZV_VM_UINT32 || start.v.kind != ZV_VM_UINT32 || !IsText(text.v))
            throw CExcErr("execute SUBSTR", zverr::VM_WRONG_VARIABLE_TYPE, OpPosition(), m_code);
        const std::string_view s = TextOf(text.v);
        std::string_view piece;
        if (start.v.u32 < s.size()) piece = s.substr(start.v.u32, length.v.u32);
        Push(MakeText(piece.data(), piece.size()));
    }

    void Extern() {
        ZvVMProgram& p = *m_p;
        Popped name(Pop());
        if (name.v.kind != ZV_VM_STRREF)
            throw CExcErr("execute EXTERN", zverr::VM_WRONG_VARIABLE_TYPE, OpPosition(), m_code);
        const auto it = p.externals.find(TextOf(name.v));
        if (it == p.externals.end())
            throw CExcErr("execute EXTERN: function was not defined", zverr::VM_VARIABLE_NOT_SET);
        Popped count(Pop());
        const auto n = static_cast<int32_t>(count.v.u32);
        if (n < 0 || static_cast<uint64_t>(n) > p.stack.size())
            throw CExcErr("execute EXTERN", zverr::VM_STACK_UNDERFLOW, OpPosition(), m_code);
        p.extern_floor = p.stack.size() - static_cast<uint64_t>(n);
        const uint32_t result = it->second(m_p, m_env);
        if (result != 0)
            throw CExcErr("execute EXTERN: error while executing extern function", result,
                          OpPosition(), m_code);
        p.extern_floor = 0;
    }

    void Seq1End() {
        ZvVMProgram& p = *m_p;
        if (p.marks.empty() || p.stack.size() < p.marks.back())
            throw CExcErr("Unexpected stack size", zverr::VM_FUNCTION_EXEC_ERROR, OpPosition(),
                          m_code);
        const uint64_t mark = p.marks.back();
        p.marks.pop_back();
        if (p.stack.size() == mark) {
            Push(Unsigned(1));
            return;
        }
        const ZvVMVariant last = Pop();
        while (p.stack.size() > mark) {
            Free(p.stack.back());
            p.stack.pop_back();
        }
        p.stack.push_back(last);  // the capacity is there: it was just popped
    }

    ZvVMProgram* m_p;
    ZvVMEnvironment* m_env;
    const uint8_t* m_code;
    size_t m_size;
    size_t m_op = 0;
};

}  // namespace

ZvErrCode Execute(ZvVMProgram* program, ZvVMEnvironment* environment, ZvVMVariant** result) {
    if (program == nullptr || environment == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    try {
        if (program->code.empty()) {
            if (result) *result = new ZvVMVariant(NoValue());
            return 0;
        }
        if (program->variable_sites.size() != program->code.size())
            program->variable_sites.assign(program->code.size(), VariableSite{});
        program->pc = 0;
        for (ZvVMVariant& v : program->stack) Free(v);
        program->stack.clear();
        program->marks.clear();
        program->extern_floor = 0;
        Runner(program, environment).Run();
        if (result) {
            if (program->stack.empty()) throw CExcErr("pop", zverr::VM_STACK_UNDERFLOW);
            auto* out = new ZvVMVariant(program->stack.back());
            program->stack.pop_back();
            *result = out;
        }
        return 0;
    } catch (const CExcErr& error) {
        return ReportError(error);
    } catch (const std::bad_alloc&) {
        return zverr::COMMON_NO_MEMORY;
    }
}

}  // namespace NS_ZvVM
