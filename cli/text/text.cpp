/*
 * Text helpers for the command line. Single-byte strings become UTF-8 through codePointOf, which
 * passes through bytes below 0x80 and from 0xA0 up and looks up 0x80-0x9F in kHighControls. Other
 * helpers count, XML-escape and convert UTF-8 from the system encoding, and format 15-bit static
 * colours and floats quickly.
 */
#include "cli/text/text.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

#include "project/format/colour15.h"

namespace vesmarel::cli {

namespace {

// Stands in for table entries without a character and, in printableText, for control bytes.
constexpr char32_t kReplacement = 0xFFFD;

// Code points of bytes 0x80-0x9F; the rest of 0x80-0xFF equals Latin-1.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC,       kReplacement, 0x201A, 0x0192, 0x201E, 0x2026,       0x2020, 0x2021,  //
    0x02C6,       0x2030,       0x0160, 0x2039, 0x0152, kReplacement, 0x017D, kReplacement,
    kReplacement, 0x2018,       0x2019, 0x201C, 0x201D, 0x2022,       0x2013, 0x2014,  //
    0x02DC,       0x2122,       0x0161, 0x203A, 0x0153, kReplacement, 0x017E, 0x0178,
};

char32_t codePointOf(std::uint8_t byte) {
    if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
    return byte;
}

// Only the one- to three-byte forms, which cover every code point this file produces. Example:
// 0xE9 gives 0xC3 0xA9.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Bytes 0x80-0x9F are not treated as controls here; they go through the table.
bool isControl(std::uint8_t byte) { return byte < 0x20 || byte == 0x7F; }

template <typename Map>
std::string decode(std::string_view bytes, Map map) {
    std::string out;
    out.reserve(bytes.size());
    // Each byte becomes exactly one code point, so the output is one to three bytes per input
    // byte.
    for (char ch : bytes) appendUtf8(out, map(static_cast<std::uint8_t>(ch)));
    return out;
}

}  // namespace

std::string windows1252ToUtf8(std::string_view bytes) { return decode(bytes, codePointOf); }

std::string printableText(std::string_view bytes) {
    return decode(bytes, [](std::uint8_t b) { return isControl(b) ? kReplacement : codePointOf(b); });
}

// Counts bytes that are not continuation bytes (10xxxxxx), so the result is the number of code
// points, whatever width each has on screen.
std::size_t columnWidth(std::string_view utf8) {
    std::size_t n = 0;
    for (char ch : utf8) {
        if ((static_cast<std::uint8_t>(ch) & 0xC0) != 0x80) ++n;
    }
    return n;
}

// The four characters escaped are enough for element text and double-quoted attributes.
std::string xmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += ch;
        }
    }
    return out;
}

#ifdef _WIN32

std::string systemTextToUtf8(std::string_view text) {
    // Two passes each way: one call measures, the next converts, from the ANSI code page to UTF-16
    // and on to UTF-8. A failed measurement returns the input unchanged.
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    const int wide = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
    if (wide <= 0) return std::string(text);
    std::wstring utf16(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), length, utf16.data(), wide);
    const int narrow = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, nullptr, 0, nullptr, nullptr);
    if (narrow <= 0) return std::string(text);
    std::string utf8(static_cast<std::size_t>(narrow), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, utf8.data(), narrow, nullptr, nullptr);
    return utf8;
}

#else

// Elsewhere the text is passed through as it is.
std::string systemTextToUtf8(std::string_view text) { return std::string(text); }

#endif

namespace {

// Two characters per entry, so that each is one copy.
struct DigitPairs {
    // Filled at compile time: hex[i] holds the two uppercase digits of i, and decimal[i] holds
    // 0-31 padded with a space.
    std::array<std::array<char, 2>, 256> hex{};
    std::array<std::array<char, 2>, 32> decimal{};  // a one-digit value has its digit first
    constexpr DigitPairs() {
        constexpr char kHexDigits[] = "0123456789ABCDEF";
        for (std::size_t i = 0; i < hex.size(); ++i) hex[i] = {kHexDigits[i >> 4], kHexDigits[i & 15]};
        for (std::size_t i = 0; i < decimal.size(); ++i) {
            decimal[i] = i < 10 ? std::array<char, 2>{static_cast<char>('0' + i), ' '}
                                : std::array<char, 2>{static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10)};
        }
    }
};
constexpr DigitPairs kDigitPairs;

char* writeChannel(char* out, unsigned value) {
    std::memcpy(out, kDigitPairs.decimal[value].data(), 2);
    // Always copies two characters but advances one for a single digit, so the next write covers
    // the pad. Only values below 32 have an entry.
    return out + (value < 10 ? 1 : 2);
}

}  // namespace

// Without printf or a string: a large project lists hundreds of thousands of
// these.
char* writeStaticColour(char* out, std::uint16_t colour) {
    // Writes "0x", four hex digits, then the three channels in parentheses with ", " between them;
    // the result ends at the returned pointer and is not terminated.
    std::memcpy(out, "0x", 2);
    std::memcpy(out + 2, kDigitPairs.hex[colour >> 8].data(), 2);
    std::memcpy(out + 4, kDigitPairs.hex[colour & 255u].data(), 2);
    std::memcpy(out + 6, " (", 2);
    out = writeChannel(out + 8, colour15::channel(colour, 0));
    std::memcpy(out, ", ", 2);
    out = writeChannel(out + 2, colour15::channel(colour, 1));
    std::memcpy(out, ", ", 2);
    out = writeChannel(out + 2, colour15::channel(colour, 2));
    *out++ = ')';
    return out;
}

std::string staticColourText(std::uint16_t colour) {
    char text[kStaticColourTextMax];
    // The text runs from the array's start to the pointer writeStaticColour returns.
    return std::string(text, writeStaticColour(text, colour));
}

std::string floatText(double v) {
    // Fixed spellings for NaN and infinities, whatever the C library prints for them.
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buffer[32];
    // Up to six significant digits: 0.1f widened to double prints as "0.1", and 1234567 as
    // "1.23457e+06".
    std::snprintf(buffer, sizeof buffer, "%.6g", v);
    return buffer;
}

}  // namespace vesmarel::cli
