// The filter language's lexer. It works on the zero-terminated source in
// place: a lexeme is a kind, its first character and its length. Errors are
// thrown as CExcErr positioned in the source.
#pragma once

#include <cstddef>

namespace NS_ZvVM {

enum class Lexeme {
    kEnd,
    kOpen,
    kClose,
    kPlus,
    kMinus,
    kMul,
    kDiv,
    kBAnd,
    kEq,
    kNe,
    kGe,
    kGt,
    kLe,
    kLt,
    kString,
    kIdentifier,
    kNumInt,
    kNumBcd,
    kNumDouble,
};

// Skips blanks and comments from the cursor, recognises one lexeme, checks
// the character after it and moves the cursor past it (not past the end).
Lexeme NextLexeme(const char*& cursor, const char*& start, size_t& length);

}  // namespace NS_ZvVM
