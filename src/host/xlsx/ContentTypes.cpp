// The content types part.
#include "ContentTypes.h"

#include "Package.h"
#include "XlsxError.h"
#include "XmlPart.h"

#include <algorithm>

namespace veltrane::xlsx {

namespace {

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

} // namespace

ContentTypes::ContentTypes(const Package &package)
{
    if (!package.has("[Content_Types].xml"))
        throw XlsxError(XlsxErrorKind::NotAPackage, package.path(), "",
                        "the zip archive has no [Content_Types].xml, so it is not an Office Open XML package");
    XmlPart part(package, "[Content_Types].xml");
    for (pugi::xml_node node = part.root().first_child(); node; node = node.next_sibling()) {
        if (node.type() != pugi::node_element)
            continue;
        std::string_view local = localName(node.name());
        if (local == "Override") {
            std::string name = node.attribute("PartName").value();
            while (!name.empty() && name.front() == '/')
                name.erase(0, 1);
            overrides_[lower(name)] = node.attribute("ContentType").value();
        } else if (local == "Default") {
            extensions_[lower(node.attribute("Extension").value())] = node.attribute("ContentType").value();
        }
    }
}

std::string ContentTypes::of(const std::string &partName) const
{
    std::string name = lower(partName);
    auto found = overrides_.find(name);
    if (found != overrides_.end())
        return found->second;
    auto dot = name.find_last_of('.');
    if (dot != std::string::npos) {
        auto extension = extensions_.find(name.substr(dot + 1));
        if (extension != extensions_.end())
            return extension->second;
    }
    return {};
}

} // namespace veltrane::xlsx
