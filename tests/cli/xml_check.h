// A strict reader for the subset of XML that SVG files use, to tell whether
// a document is well-formed and what elements it holds.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vesmarel::testing {

struct XmlElement {
    std::string name;
    std::map<std::string, std::string> attributes;  // values as written, references not expanded
    std::string text;                               // the text directly inside it, as written, references not expanded
};

// Reads an optional XML declaration or HTML's <!DOCTYPE html>, comments, and exactly one root element
// with nested elements, attributes and text. Returns false and says why on
// anything not well-formed: invalid UTF-8, characters XML forbids, unbalanced
// or crossed tags, unquoted or repeated attributes, a bare '<' or '&', an
// unknown entity. `elements` lists every element in document order.
bool readXml(std::string_view document, std::vector<XmlElement>& elements, std::string& error);

}  // namespace vesmarel::testing
