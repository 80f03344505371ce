// XML parts through pugixml.
#include "XmlPart.h"

#include "Package.h"
#include "XlsxError.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace veltrane::xlsx {

namespace {

// Collects pugixml's printed output in one string.
struct StringWriter : pugi::xml_writer
{
    std::string text;
    void write(const void *data, size_t size) override { text.append(static_cast<const char *>(data), size); }
};

} // namespace

// Drops everything up to the first colon: "x:row" gives "row", and a name without a colon is
// returned whole.
std::string_view localName(const char *qualifiedName)
{
    std::string_view name(qualifiedName);
    auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Matches on the local name alone, whatever the prefix; returns a null node when no element child
// matches.
pugi::xml_node childByLocalName(pugi::xml_node parent, std::string_view local)
{
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && localName(child.name()) == local)
            return child;
    return {};
}

// prefixed chooses between attributes written with a prefix ("r:id") and those without ("id").
// Namespace declarations such as "xmlns:r" never match.
pugi::xml_attribute attributeByLocalName(pugi::xml_node node, std::string_view local, bool prefixed)
{
    for (pugi::xml_attribute attribute = node.first_attribute(); attribute; attribute = attribute.next_attribute()) {
        std::string_view name(attribute.name());
        bool hasPrefix = name.find(':') != std::string_view::npos;
        if (hasPrefix == prefixed && localName(attribute.name()) == local &&
            name.substr(0, std::min<std::size_t>(name.size(), 6)) != "xmlns:")
            return attribute;
    }
    return {};
}

namespace {

// Covers both the default declaration and prefixed ones.
bool namespaceAttribute(std::string_view name)
{
    return name == "xmlns" || name.substr(0, std::min<std::size_t>(name.size(), 6)) == "xmlns:";
}

// Only space, tab, CR and LF count; an empty string is blank.
bool blank(const char *text)
{
    for (; *text; ++text)
        if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n')
            return false;
    return true;
}

// Writes a comparable form of an element. The prefix is dropped, namespace declarations and the
// skipped names are left out, attributes are sorted, whitespace-only text is dropped, and every
// end tag is "</>". For example, <x:fill b="2" a="1"/> becomes <fill a="1" b="2"></>. skip applies
// only to the top element, and its names are matched as written, prefix included.
void appendWritten(pugi::xml_node element, std::initializer_list<std::string_view> skip, std::string &out)
{
    out += '<';
    out += localName(element.name());
    std::vector<std::pair<std::string_view, std::string_view>> attributes;
    for (pugi::xml_attribute attribute = element.first_attribute(); attribute; attribute = attribute.next_attribute()) {
        const std::string_view name(attribute.name());
        if (namespaceAttribute(name) || std::find(skip.begin(), skip.end(), name) != skip.end())
            continue;
        attributes.emplace_back(name, attribute.value());
    }
    // Sorting the pairs orders attributes by name, so their order in the text makes no difference.
    std::sort(attributes.begin(), attributes.end());
    for (const auto &[name, value] : attributes) {
        out += ' ';
        out += name;
        out += "=\"";
        out += value;
        out += '"';
    }
    out += '>';
    if (!blank(element.value()))
        out += element.value();
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element)
            appendWritten(child, {}, out);
        else if ((child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) && !blank(child.value()))
            out += child.value();
    }
    out += "</>";
}

} // namespace

// A null element gives an empty string.
std::string writtenForm(pugi::xml_node element, std::initializer_list<std::string_view> skip)
{
    std::string out;
    if (element)
        appendWritten(element, skip, out);
    return out;
}

// Copies element under parent, renamed with prefix: prefix "x:" and "main:fill" give "x:fill".
// Prefixed attributes and namespace declarations are dropped, and text and CDATA keep their node
// type unless blank.
pugi::xml_node appendCopyAs(pugi::xml_node parent, pugi::xml_node element, std::string_view prefix)
{
    pugi::xml_node copy = parent.append_child((std::string(prefix) + std::string(localName(element.name()))).c_str());
    for (pugi::xml_attribute attribute = element.first_attribute(); attribute; attribute = attribute.next_attribute())
        if (std::string_view(attribute.name()).find(':') == std::string_view::npos &&
            !namespaceAttribute(attribute.name()))
            copy.append_attribute(attribute.name()).set_value(attribute.value());
    if (!blank(element.value()))
        copy.append_child(pugi::node_pcdata).set_value(element.value());
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element)
            appendCopyAs(copy, child, prefix);
        else if ((child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) && !blank(child.value()))
            copy.append_child(child.type()).set_value(child.value());
    }
    return copy;
}

XmlPart::XmlPart(const Package &package, const std::string &name) : name_(package.find(name))
{
    if (name_.empty())
        name_ = name;
    // Parsed in place: the tree points into the part's own bytes, which it keeps, rather than into a copy.
    buffer_ = package.read(name_);
    // Keeps what stands between "?>" and the root's "<" only when it is whitespace, for example
    // "\r\n". It must be taken before the parse, because an in-place parse rewrites the bytes.
    std::string afterDeclaration; // what follows a declaration up to the root, read before the parse changes the bytes
    {
        const std::size_t end = buffer_.find("?>");
        std::size_t next = end == std::string::npos ? end : end + 2;
        while (next < buffer_.size() && (buffer_[next] == '\r' || buffer_[next] == '\n' || buffer_[next] == ' ' ||
                                         buffer_[next] == '\t'))
            ++next;
        if (end != std::string::npos && next < buffer_.size() && buffer_[next] == '<')
            afterDeclaration = buffer_.substr(end + 2, next - end - 2);
    }
    // The tree points into buffer_, so buffer_ must outlive document_ and must not be changed or
    // reallocated.
    pugi::xml_parse_result result =
        document_.load_buffer_inplace(buffer_.data(), buffer_.size(), kPartParseOptions, pugi::encoding_auto);
    if (!result) {
        throw XlsxError(XlsxErrorKind::BrokenPart, package.path(), name_,
                        std::string("the XML is malformed (") + result.description() + " at byte " +
                            std::to_string(result.offset) + ")");
    }
    for (pugi::xml_node node = document_.first_child(); node; node = node.next_sibling())
        if (node.type() == pugi::node_doctype)
            throw XlsxError(XlsxErrorKind::BrokenPart, package.path(), name_,
                            "the XML has a document type declaration, which workbook parts never have and which is "
                            "refused because its entities could expand without limit");
    // The saved whitespace is used only when the part does start with a declaration.
    if (document_.first_child().type() == pugi::node_declaration)
        afterDeclaration_ = std::move(afterDeclaration);
    pugi::xml_node rootElement = document_.document_element();
    if (!rootElement)
        throw XlsxError(XlsxErrorKind::BrokenPart, package.path(), name_, "the XML has no root element");
    // prefix_ keeps the colon ("x:worksheet" gives "x:"); it stays empty for an unprefixed root.
    std::string_view rootName(rootElement.name());
    auto colon = rootName.find(':');
    if (colon != std::string_view::npos)
        prefix_ = std::string(rootName.substr(0, colon + 1));
}

std::string XmlPart::serialize() const
{
    StringWriter writer;
    // 64 KiB up front to cut reallocations on typical parts.
    writer.text.reserve(1 << 16);
    // The declaration node read with the part is written back as it was; none is added where there was none.
    pugi::xml_node declaration = document_.first_child();
    if (declaration.type() == pugi::node_declaration) {
        pugi::xml_attribute encoding = declaration.attribute("encoding");
        // The output is always UTF-8, so a declaration naming another encoding is changed to
        // match. This alters the kept tree, so later saves write UTF-8 too.
        if (encoding && std::strcmp(encoding.value(), "UTF-8") != 0 && std::strcmp(encoding.value(), "utf-8") != 0)
            encoding.set_value("UTF-8");
    }
    for (pugi::xml_node node = document_.first_child(); node; node = node.next_sibling()) {
        // format_raw adds no indentation or line breaks, so the nodes are written without added
        // whitespace.
        node.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
        if (node.type() == pugi::node_declaration)
            writer.text += afterDeclaration_;
    }
    return std::move(writer.text);
}

} // namespace veltrane::xlsx
