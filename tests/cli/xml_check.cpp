/*
 * Checks that a string is a well-formed XML document and records its elements for the tests.
 * readXml first runs the whole text through validCharacters, which decodes UTF-8 and refuses
 * characters that XML 1.0 forbids. It then gives the text to a Reader that walks it once, by byte
 * position. Each Reader method starts at pos_ and moves it past what it accepts. On failure it
 * stores a message with the byte offset through fail and returns false, which every caller passes
 * straight up. Elements are appended in start-tag order, and each keeps its text with references
 * left unexpanded.
 */
#include "tests/cli/xml_check.h"

#include <cstdint>

namespace vesmarel::testing {

namespace {

// Names are limited to ASCII letters, '_' and ':' at the start, plus digits, '-' and '.' after it.
// A name with non-ASCII letters is refused.
bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Checks UTF-8 and the characters XML 1.0 allows.
bool validCharacters(std::string_view text, std::string& error) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        // The sequence length comes from the lead byte's high bits: 0xxxxxxx gives 1, 110xxxxx 2,
        // 1110xxxx 3 and 11110xxx 4. A continuation byte or 11111xxx gives 0. For example, 0xE9
        // expects three bytes, so in "<a>\xE9</a>" the following '<' fails the continuation check.
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size()) {
            error = "invalid UTF-8 at byte " + std::to_string(i);
            return false;
        }
        // The mask keeps the lead byte's payload bits: 0x7F>>2 = 0x1F keeps five bits for length
        // 2, 0x0F keeps four for length 3, and 0x07 keeps three for length 4.
        std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                error = "invalid UTF-8 at byte " + std::to_string(i);
                return false;
            }
            code = code << 6 | (next & 0x3F);
        }
        // This is the smallest code point each length may encode. Overlong forms, such as C0 80
        // for zero, come out below it and are refused. The check also refuses surrogates, U+FFFE,
        // U+FFFF, values past U+10FFFF and controls other than tab, LF and CR.
        const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        const bool allowed = (code >= 0x20 || code == 0x9 || code == 0xA || code == 0xD) && code >= smallest[length] &&
                             !(code >= 0xD800 && code <= 0xDFFF) && code != 0xFFFE && code != 0xFFFF &&
                             code <= 0x10FFFF;
        if (!allowed) {
            error = "character U+" + std::to_string(code) + " (decimal) is not allowed, at byte " + std::to_string(i);
            return false;
        }
        i += length;
    }
    return true;
}

// Holds references to the caller's element list and error string and writes into them directly, so
// it must not outlive them.
class Reader {
public:
    Reader(std::string_view doc, std::vector<XmlElement>& elements, std::string& error)
        : doc_(doc), elements_(elements), error_(error) {}

    bool document() {
        // The declaration is accepted only at byte 0, and everything up to "?>" is skipped without
        // being checked.
        if (doc_.starts_with("<?xml")) {
            const auto end = doc_.find("?>");
            if (end == std::string_view::npos) return fail("unterminated XML declaration");
            pos_ = end + 2;
        }
        if (!misc()) return false;
        // Only this exact HTML doctype is accepted. Any other "<!" reaches element(), where
        // readName fails on '!'.
        if (doc_.substr(pos_).starts_with("<!DOCTYPE html>")) {
            pos_ += std::string_view("<!DOCTYPE html>").size();
            if (!misc()) return false;
        }
        if (!at('<')) return fail("no root element");
        if (!element()) return false;
        if (!misc()) return false;
        // fail returns false, so trailing content makes the whole result false.
        return pos_ == doc_.size() || fail("content after the root element");
    }

private:
    // Space and comments between top-level parts.
    bool misc() {
        while (pos_ < doc_.size()) {
            if (isSpace(doc_[pos_])) {
                ++pos_;
            } else if (doc_.substr(pos_).starts_with("<!--")) {
                if (!comment()) return false;
            } else {
                break;
            }
        }
        return true;
    }

    bool comment() {
        // The search starts after "<!--", so "<!-->" is not taken as already closed.
        const auto end = doc_.find("-->", pos_ + 4);
        if (end == std::string_view::npos) return fail("unterminated comment");
        // "--" is not allowed inside a comment, so its body is checked before moving on.
        if (doc_.substr(pos_ + 4, end - pos_ - 4).find("--") != std::string_view::npos) return fail("'--' in comment");
        pos_ = end + 3;
        return true;
    }

    bool element() {
        ++pos_;  // '<'
        std::string name;
        if (!readName(name)) return false;
        XmlElement e{name, {}, {}};
        while (true) {
            const bool spaced = skipSpace();
            if (at('/') || at('>')) break;
            // Every attribute must be preceded by whitespace, so `<a t="1"u="2">` fails.
            if (!spaced) return fail("no space before an attribute of <" + name + ">");
            std::string attribute, value;
            if (!readName(attribute)) return false;
            skipSpace();
            if (!at('=')) return fail("attribute " + attribute + " of <" + name + "> has no value");
            ++pos_;
            skipSpace();
            if (!quotedValue(value)) return false;
            // emplace reports false when the key is already present, which is how duplicate
            // attributes are found.
            if (!e.attributes.emplace(attribute, value).second) return fail("repeated attribute " + attribute);
        }
        // The position is saved before nested element() calls append more entries and may
        // reallocate the vector. content then reaches this element by index, not by reference.
        const std::size_t index = elements_.size();
        elements_.push_back(std::move(e));
        if (at('/')) {
            ++pos_;
            if (!at('>')) return fail("expected '>' after '/' in <" + name + ">");
            ++pos_;
            return true;
        }
        ++pos_;  // '>'
        return content(name, index);
    }

    // Children are read until the matching end tag. Names are compared exactly, so crossed tags
    // fail, and running out of input means the element is never closed.
    bool content(const std::string& name, std::size_t index) {
        while (pos_ < doc_.size()) {
            const std::string_view rest = doc_.substr(pos_);
            if (rest.starts_with("</")) {
                pos_ += 2;
                std::string closing;
                if (!readName(closing)) return false;
                skipSpace();
                if (closing != name) return fail("</" + closing + "> closes <" + name + ">");
                if (!at('>')) return fail("expected '>' in </" + closing + ">");
                ++pos_;
                return true;
            }
            if (rest.starts_with("<!--")) {
                if (!comment()) return false;
            } else if (at('<')) {
                if (!element()) return false;
            } else if (at('&')) {
                const std::size_t start = pos_;
                if (!reference()) return false;
                // The reference is kept raw: "&amp;" adds five characters to the text, not '&'.
                elements_[index].text += doc_.substr(start, pos_ - start);
            } else {
                // "]]>" is not allowed in character data.
                if (rest.starts_with("]]>")) return fail("']]>' in text");
                elements_[index].text += doc_[pos_++];
            }
        }
        return fail("<" + name + "> is never closed");
    }

    bool quotedValue(std::string& value) {
        if (!at('"') && !at('\'')) return fail("attribute value without quotes");
        const char quote = doc_[pos_++];
        const std::size_t start = pos_;
        // The value is checked for '<' and bare '&', then stored raw between its quotes, with
        // references unexpanded.
        while (pos_ < doc_.size() && doc_[pos_] != quote) {
            if (at('<')) return fail("'<' in an attribute value");
            if (at('&')) {
                if (!reference()) return false;
            } else {
                ++pos_;
            }
        }
        if (pos_ >= doc_.size()) return fail("unterminated attribute value");
        value = std::string(doc_.substr(start, pos_ - start));
        ++pos_;
        return true;
    }

    bool reference() {
        const auto end = doc_.find(';', pos_);
        // The ';' must come within 12 bytes of '&'. In "x & y</a>" there is no ';' at all, so the
        // '&' counts as bare.
        if (end == std::string_view::npos || end - pos_ > 12) return fail("bare '&'");
        const std::string_view name = doc_.substr(pos_ + 1, end - pos_ - 1);
        const bool named = name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos";
        const auto digitsOnly = [](std::string_view s, std::string_view digits) {
            return !s.empty() && s.find_first_not_of(digits) == std::string_view::npos;
        };
        // Numeric references are accepted in decimal "#n" or hexadecimal "#xh" form, with at least
        // one digit.
        const bool numeric = (name.starts_with("#x") && digitsOnly(name.substr(2), "0123456789abcdefABCDEF")) ||
                             (name.starts_with('#') && digitsOnly(name.substr(1), "0123456789"));
        if (!named && !numeric) return fail("unknown reference &" + std::string(name) + ";");
        pos_ = end + 1;
        return true;
    }

    bool readName(std::string& name) {
        if (pos_ >= doc_.size() || !isNameStart(doc_[pos_])) return fail("expected a name");
        const std::size_t start = pos_;
        while (pos_ < doc_.size() && isNameChar(doc_[pos_])) ++pos_;
        name = std::string(doc_.substr(start, pos_ - start));
        return true;
    }

    bool skipSpace() {
        const std::size_t start = pos_;
        while (pos_ < doc_.size() && isSpace(doc_[pos_])) ++pos_;
        return pos_ > start;
    }

    bool at(char c) const { return pos_ < doc_.size() && doc_[pos_] == c; }

    // Appends the current byte offset, so each message shows where reading stopped.
    bool fail(const std::string& what) {
        error_ = what + " at byte " + std::to_string(pos_);
        return false;
    }

    std::string_view doc_;
    std::vector<XmlElement>& elements_;
    std::string& error_;
    std::size_t pos_ = 0;
};

}  // namespace

// The list is cleared first, so it holds only this document's elements. After a failure it may
// hold the elements read before the error.
bool readXml(std::string_view document, std::vector<XmlElement>& elements, std::string& error) {
    elements.clear();
    if (!validCharacters(document, error)) return false;
    return Reader(document, elements, error).document();
}

}  // namespace vesmarel::testing
