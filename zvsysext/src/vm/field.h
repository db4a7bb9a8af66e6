// Record fields as the FIELD, EMPTY and NULL instructions reach them. Each
// throws CExcErr: scheme and field look-ups with the instruction's message
// at `position` (in the code starting at `code_start`), the later steps with
// their code and no position.
#pragma once

#include "zvsys/record.h"
#include "zvsysext/vm.h"

namespace NS_ZvVM {

struct CodePosition {
    const void* position = nullptr;
    const void* code_start = nullptr;
};

// The field's value (the empty value of its type when it is null).
ZvVMVariant ReadField(ZvDBRecord* record, const char* name, CodePosition at);
// Gives a field that is not null the empty value of its type.
void EmptyField(ZvDBRecord* record, const char* name, CodePosition at);
// Sets the field null.
void NullField(ZvDBRecord* record, const char* name, CodePosition at);

}  // namespace NS_ZvVM
