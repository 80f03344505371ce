// The package's content types ([Content_Types].xml): the media type of each part.
#pragma once

#include <map>
#include <string>

namespace veltrane::xlsx {

class Package;

class ContentTypes
{
public:
    // Throws XlsxError (not a package) when the package has no content types part.
    explicit ContentTypes(const Package &package);
    // The content type of a part (name without a leading slash), empty when none is declared.
    std::string of(const std::string &partName) const;

private:
    std::map<std::string, std::string> overrides_;  // lower-case part name -> type
    std::map<std::string, std::string> extensions_; // lower-case extension -> type
};

} // namespace veltrane::xlsx
