// Matching options: how texts are prepared before they are scored. Every option is off by default, and with all of
// them off a text is scored exactly as it stands. The cell keeps its text; only the score sees the prepared one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veltrane::engine {

struct MatchOptions
{
    bool ignoreCase = false;        // full Unicode case folding: "STRASSE" meets "straße"
    bool ignoreAccents = false;     // canonical decomposition, combining marks removed: "José" meets "Jose"
    bool ignoreSpaces = false;      // trimmed, every run of white space one blank
    bool ignorePunctuation = false; // Unicode punctuation and symbols removed
    bool ignoreOrder = false;       // words sorted, after the other options: "Smith, John" meets "John Smith"

    bool any() const { return ignoreCase || ignoreAccents || ignoreSpaces || ignorePunctuation || ignoreOrder; }
    bool operator==(const MatchOptions &) const = default;

    // "case,accents,spaces,punctuation,order" in that order, the ones that are on; empty when none is.
    std::string names() const;
    // A comma-separated subset of case, accents, spaces, punctuation, order, or "all"; nothing for an unknown
    // name (an empty text is no option).
    static std::optional<MatchOptions> parse(std::string_view names);
};

// The text as the options prepare it for scoring. Texts that are not valid UTF-16 keep their invalid units as they
// are. With no option on, the text itself.
std::u16string prepareText(std::u16string_view text, const MatchOptions &options);

} // namespace veltrane::engine
