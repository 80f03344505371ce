// One XML part of the package as a pugixml tree: parsed on demand with document type declarations refused, edited in
// place, marked dirty when edited, and serialized as it was read apart from the edits.
#pragma once

#include <pugixml.hpp>

#include <initializer_list>
#include <string>
#include <string_view>

namespace veltrane::xlsx {

class Package;

// How parts are parsed: whitespace-only text is kept (a cell may hold a single blank); comments and processing
// instructions are kept so a rewritten part loses nothing. The text of an element that holds only text is its value
// rather than a node of its own (a third less memory for a sheet of cells); text() and child_value() read it either
// way.
constexpr unsigned kPartParseOptions = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_declaration |
                                       pugi::parse_doctype | pugi::parse_comments | pugi::parse_pi |
                                       pugi::parse_embed_pcdata;

class XmlPart
{
public:
    // Reads and parses the part; throws XlsxError (broken part) for malformed XML or a document type declaration.
    XmlPart(const Package &package, const std::string &name);
    // The tree points into the part's bytes, which stay where they are.
    XmlPart(const XmlPart &) = delete;
    XmlPart &operator=(const XmlPart &) = delete;

    const std::string &name() const { return name_; }
    pugi::xml_document &document() { return document_; }
    pugi::xml_node root() const { return document_.document_element(); }
    // The namespace prefix of the root element with its colon ("x:"), empty when the default namespace is used.
    // SpreadsheetML parts use one prefix for all their elements; new elements get the same one.
    const std::string &prefix() const { return prefix_; }
    std::string qualified(std::string_view localName) const { return prefix_ + std::string(localName); }

    bool dirty() const { return dirty_; }
    void markDirty() { dirty_ = true; }
    void markClean() { dirty_ = false; }
    std::string serialize() const;

private:
    std::string name_;
    std::string buffer_; // the part's bytes, which the tree was parsed in
    pugi::xml_document document_;
    std::string prefix_;
    std::string afterDeclaration_; // the line break between the declaration and the root, written back as it was
    bool dirty_ = false;
};

// The local part of an element or attribute name ("x:sheet" -> "sheet").
std::string_view localName(const char *qualifiedName);
// The first child element with that local name, whatever its prefix.
pugi::xml_node childByLocalName(pugi::xml_node parent, std::string_view local);
// How an element is written, as a comparable text: local names, attributes without namespace declarations sorted
// by name (those named in skip left out), child elements and text in order. Two elements written the same way in
// different parts (with different prefixes, attribute orders or spacing between elements) give the same text.
std::string writtenForm(pugi::xml_node element, std::initializer_list<std::string_view> skip = {});
// Appends a copy of element to parent with every element name given prefix ("x:", or "" for the parent's default
// namespace) and without attributes that carry a namespace prefix; text is copied, whitespace between elements not.
pugi::xml_node appendCopyAs(pugi::xml_node parent, pugi::xml_node element, std::string_view prefix);
// The attribute with that local name and any prefix ("r:id", "id" with a prefix) or, when prefixed is false, none.
pugi::xml_attribute attributeByLocalName(pugi::xml_node node, std::string_view local, bool prefixed);

} // namespace veltrane::xlsx
