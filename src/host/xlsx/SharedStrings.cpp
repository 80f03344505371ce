// The shared string table.
#include "SharedStrings.h"

#include "Utf.h"
#include "XmlPart.h"

namespace veltrane::xlsx {

// Direct <t> texts and the <t> texts inside <r> runs are appended in document order; any other
// child element contributes nothing.
std::u16string stringItemText(pugi::xml_node item)
{
    std::u16string text;
    for (pugi::xml_node child = item.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        std::string_view local = localName(child.name());
        if (local == "t") {
            appendSpreadsheetText(text, child.text().get());
        } else if (local == "r") {
            for (pugi::xml_node run = child.first_child(); run; run = run.next_sibling())
                if (run.type() == pugi::node_element && localName(run.name()) == "t")
                    appendSpreadsheetText(text, run.text().get());
        }
        // rPh (phonetic runs) and phoneticPr are not part of the displayed text.
    }
    return text;
}

SharedStrings::SharedStrings(const Package &package, const std::string &partName)
{
    XmlPart part(package, partName);
    pugi::xml_node root = part.root();
    pugi::xml_attribute unique = root.attribute("uniqueCount");
    // The declared count is used only as a reservation hint, and only below 2^24, so a huge
    // declared value cannot force a huge allocation; the +1 is for the leading 0.
    if (unique && unique.as_ullong() < (1u << 24))
        starts_.reserve(unique.as_ullong() + 1);
    for (pugi::xml_node item = root.first_child(); item; item = item.next_sibling())
        if (item.type() == pugi::node_element && localName(item.name()) == "si") {
            units_ += stringItemText(item);
            // Every <si> adds one end offset, even an empty one, so indexes follow <si> order:
            // "ab" then "c" gives units_ "abc" and starts_ {0, 2, 3}.
            starts_.push_back(units_.size());
        }
    units_.shrink_to_fit();
}

} // namespace veltrane::xlsx
