/*
 * Converts text between ANSI bytes and QString, through UTF-16 both ways.
 */
#include "gui/ansi_text.h"

#include "plat/text.h"

QString FromAnsi(std::string_view text) {
    return QString::fromStdU16String(plat::AnsiToUtf16(text));
}

std::string ToAnsi(const QString& text) {
    return plat::Utf16ToAnsi(text.toStdU16String());
}
