// Attributes of the layout file as the nodes read and write them: integers
// written with "%d" and read only when the whole text is one, shares written
// with "%.4f" and read as finite numbers, both independent of the process's
// locale (the terminal runs under the user's), and rectangles and sizes
// whose values stay within kMaxCoord, so no arithmetic on them can overflow.
#pragma once

#include "docking/core/geometry.h"

namespace tinyxml2 {
class XMLElement;
}

namespace Docking::xml {

// Pixel values a file may give: within +-2^20 (far beyond any screen).
inline constexpr int kMaxCoord = 1 << 20;

// The whole text (spaces around allowed) as a decimal integer.
bool ParseInt(const char* text, long long& out);
// An attribute that is present and an integer of the int range.
bool IntAttr(const tinyxml2::XMLElement* e, const char* name, int& out);
// An attribute that is present and a finite decimal number.
bool DoubleAttr(const tinyxml2::XMLElement* e, const char* name, double& out);

void SetInt(tinyxml2::XMLElement* e, const char* name, int value);
void SetFixed4(tinyxml2::XMLElement* e, const char* name, double value);

// Child elements of rectangles (left, right, top, bottom) and sizes (cx,
// cy); reading takes each attribute that is present and within kMaxCoord.
void WriteRect(tinyxml2::XMLElement* parent, const char* name, const Rect& r);
void ReadRect(const tinyxml2::XMLElement* parent, const char* name, Rect& r);
void WriteSize(tinyxml2::XMLElement* parent, const char* name, const Size& s);
void ReadSize(const tinyxml2::XMLElement* parent, const char* name, Size& s);

}  // namespace Docking::xml
