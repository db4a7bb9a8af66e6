// The program's narrow texts are in the ANSI code page (plat/text.h); these
// turn them into Qt's texts and back.
#pragma once

#include <QString>
#include <string>
#include <string_view>

QString FromAnsi(std::string_view text);
std::string ToAnsi(const QString& text);
