// Builders of replication messages in the compact field coding and of the
// bodies the bridge sends between routers.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace repltest {

// Appends fields to bytes and returns itself, so calls can be chained in wire order. A field is a
// two-byte code followed by its value, or by a four-byte length and the value. Nothing is checked,
// which lets tests build broken messages from the same parts. Numbers are copied in the byte order
// of the machine.
struct Message {
    std::string bytes;

    Message& Code(uint16_t code) {
        bytes.append(reinterpret_cast<const char*>(&code), 2);
        return *this;
    }
    Message& U32(uint32_t v) {
        bytes.append(reinterpret_cast<const char*>(&v), 4);
        return *this;
    }
    // A field of fixed size (the value's bytes as given).
    Message& Fixed(uint16_t code, const std::string& value) {
        Code(code);
        bytes.append(value);
        return *this;
    }
    // The length counts the value alone: Var(5, "di") gives 2 + 4 + 2 bytes.
    Message& Var(uint16_t code, const std::string& value) {
        Code(code).U32(static_cast<uint32_t>(value.size()));
        bytes.append(value);
        return *this;
    }
    // The closing zero belongs to the value and is counted, so "N.a" has length 4 and an empty
    // address has length 1.
    Message& To(const std::string& address) { return Var(1, address + std::string(1, '\0')); }
    Message& Type(uint32_t type) {
        return Fixed(2, std::string(reinterpret_cast<const char*>(&type), 4));
    }
    Message& Body(const std::string& text) { return Var(3, text); }
    // The name's length includes its zero, the value's length is the plain size: "User" and
    // "value" are both written with 5.
    Message& Named(const std::string& name, const std::string& value) {
        Code(0xFFFF).U32(static_cast<uint32_t>(name.size() + 1));
        bytes.append(name);
        bytes.push_back('\0');
        U32(static_cast<uint32_t>(value.size()));
        bytes.append(value);
        return *this;
    }
    Message& End() { return Code(0); }
};

inline std::string BridgeBody(const std::string& router, const std::string& source,
                              const std::string& fields) {
    std::string out;
    // Counts the router's closing zero, 10 for "N1.router". The source gets no length word and
    // ends at its zero.
    const uint32_t l = static_cast<uint32_t>(router.size() + 1);
    out.append(reinterpret_cast<const char*>(&l), 4);
    out.append(router).push_back('\0');
    out.append(source).push_back('\0');
    out.append(fields);
    return out;
}

}  // namespace repltest
