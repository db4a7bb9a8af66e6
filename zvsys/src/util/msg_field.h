// Reading the fields of a message that the library itself sends and
// answers (requests, answers, the router's status): a text field as its
// bytes, with their terminating zero.
#pragma once

#include "zvsys/msg.h"

namespace NS_ZvSys {

enum class EmptyField { kMissing, kText };

// The field's text, or null when it is missing. A field without bytes is
// missing, or (EmptyField::kText) given as it is: its data pointer, which
// may itself be null.
inline const char* TextField(ZvMsg* msg, const char* name,
                             EmptyField empty = EmptyField::kMissing) {
    const void* data = nullptr;
    uint64_t size = 0;
    if (ZvMsgGetBinaryField(msg, name, &data, &size) != 0) return nullptr;
    if (empty == EmptyField::kMissing && (data == nullptr || size == 0)) return nullptr;
    return static_cast<const char*>(data);
}

}  // namespace NS_ZvSys
