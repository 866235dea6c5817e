// Text conversions for output: room names are Windows-1252 bytes, output is
// UTF-8 (terminal, JSON, SVG).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "project/format/digit_groups.h"  // digitGroups and countOf: every count in the output

namespace vesmarel::cli {

// Decodes Windows-1252 bytes to UTF-8. The five bytes that the code page
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become U+FFFD; control
// characters are kept.
std::string windows1252ToUtf8(std::string_view bytes);

// As windows1252ToUtf8, but control characters (0x00-0x1F, 0x7F) also become
// U+FFFD, so that the text is safe on a terminal and inside XML.
std::string printableText(std::string_view bytes);

// The number of code points in valid UTF-8 text: the columns it takes in a
// table, since every character that printableText produces is one column wide.
std::size_t columnWidth(std::string_view utf8);

// Escapes &, <, > and " for XML text and attribute values.
std::string xmlEscape(std::string_view text);

// Paths and system messages come in the system's narrow encoding: UTF-8 (or
// raw bytes) on Linux, the ANSI code page on Windows. Converts them to UTF-8
// for output; the identity on Linux.
std::string systemTextToUtf8(std::string_view text);

// A static's 15-bit colour as "0x4210 (16, 16, 16)": the word, then channels
// 0, 1 and 2.
std::string staticColourText(std::uint16_t colour);

// The longest text of a static's colour.
constexpr std::size_t kStaticColourTextMax = 19;

// Writes staticColourText(colour) at `out`, which has room for
// kStaticColourTextMax characters; returns the end of what it wrote.
char* writeStaticColour(char* out, std::uint16_t colour);

// A float field as text, to six significant digits; NaN and infinities
// spelled out.
std::string floatText(double v);

}  // namespace vesmarel::cli
