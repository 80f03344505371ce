// XML parts through pugixml.
#include "XmlPart.h"

#include "Package.h"
#include "XlsxError.h"

#include <cstring>

namespace veltrane::xlsx {

namespace {

// Whitespace-only text is kept (a cell may hold a single blank); comments and processing instructions are kept so a
// rewritten part loses nothing.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_declaration |
                                   pugi::parse_doctype | pugi::parse_comments | pugi::parse_pi;

struct StringWriter : pugi::xml_writer
{
    std::string text;
    void write(const void *data, size_t size) override { text.append(static_cast<const char *>(data), size); }
};

} // namespace

std::string_view localName(const char *qualifiedName)
{
    std::string_view name(qualifiedName);
    auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node childByLocalName(pugi::xml_node parent, std::string_view local)
{
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && localName(child.name()) == local)
            return child;
    return {};
}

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

XmlPart::XmlPart(const Package &package, const std::string &name) : name_(package.find(name))
{
    if (name_.empty())
        name_ = name;
    std::string content = package.read(name_);
    pugi::xml_parse_result result =
        document_.load_buffer(content.data(), content.size(), kParseOptions, pugi::encoding_auto);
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
    pugi::xml_node rootElement = document_.document_element();
    if (!rootElement)
        throw XlsxError(XlsxErrorKind::BrokenPart, package.path(), name_, "the XML has no root element");
    std::string_view rootName(rootElement.name());
    auto colon = rootName.find(':');
    if (colon != std::string_view::npos)
        prefix_ = std::string(rootName.substr(0, colon + 1));
}

std::string XmlPart::serialize() const
{
    StringWriter writer;
    writer.text.reserve(1 << 16);
    // The declaration node read with the part is written back as it was; none is added where there was none.
    pugi::xml_node declaration = document_.first_child();
    if (declaration.type() == pugi::node_declaration) {
        pugi::xml_attribute encoding = declaration.attribute("encoding");
        if (encoding && std::strcmp(encoding.value(), "UTF-8") != 0 && std::strcmp(encoding.value(), "utf-8") != 0)
            encoding.set_value("UTF-8");
    }
    document_.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return std::move(writer.text);
}

} // namespace veltrane::xlsx
