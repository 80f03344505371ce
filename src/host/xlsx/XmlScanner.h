// A forward scanner over XML text: where elements, comments, processing instructions and CDATA sections begin and
// end, and the names of elements, without building a tree. Worksheets use it to index their cells by byte range.
// It follows well-formed XML exactly; on anything else it stops with an error instead of guessing, and never reads
// beyond its range. It checks no more than it needs to find the ends: the text it walks is also parsed by pugixml.
#pragma once

#include <cstddef>
#include <string_view>

namespace veltrane::xlsx {

class XmlScanner
{
public:
    enum class Kind
    {
        Text,                  // character data up to the next '<' (entity references included)
        StartTag,              // <name ...>
        EmptyTag,              // <name .../>
        EndTag,                // </name>
        Comment,               // <!-- ... -->
        ProcessingInstruction, // <? ... ?>, the XML declaration too
        CData,                 // <![CDATA[ ... ]]>
        End,                   // the end of the range
        Error                  // markup that is not closed or not one of the above (a document type declaration too)
    };
    struct Token
    {
        Kind kind = Kind::End;
        std::size_t begin = 0, end = 0; // [begin, end) in the text
        std::string_view name;          // the qualified name of a tag
    };

    // Scans text from begin up to end.
    XmlScanner(std::string_view text, std::size_t begin, std::size_t end);

    Token next();
    // After a start tag: skips the element's content and its end tag, leaving the position after it; false (with
    // error() set) when the range ends first or holds something that is not markup. The end tag's begin is kept.
    bool skipContent();
    std::size_t lastEndTagBegin() const { return lastEndTagBegin_; }

    std::size_t position() const { return at_; }
    // What stopped the scanner and where.
    const char *error() const { return error_; }
    std::size_t errorAt() const { return errorAt_; }

private:
    Token fail(const char *what, std::size_t at);
    // The position after the first occurrence of what at or after from, or npos.
    std::size_t after(std::string_view what, std::size_t from) const;

    std::string_view text_;
    std::size_t at_, end_;
    std::size_t lastEndTagBegin_ = 0;
    const char *error_ = nullptr;
    std::size_t errorAt_ = 0;
};

// True for text made of blanks, tabs and line breaks only (XML white space).
bool xmlSpace(std::string_view text);

} // namespace veltrane::xlsx
