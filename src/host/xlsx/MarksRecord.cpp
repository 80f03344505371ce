// The record of marks: found by its namespace, read run by run, extended with a run, and taken out again.
//
// <marks xmlns="urn:kestrelby:veltrane:marks:1" xmlns:x="...spreadsheetml/2006/main">
//   <run mode="..." percentage="75" at="2026-12-13T09:30:00Z" pairs="190" seconds="0.004">
//     <look id="1"><x:fill>...</x:fill><x:border>...</x:border></look>     each look once per run
//     <cell sheet="Sheet1" ref="B7" before="1" after="2" group="1" partner="B9" score="80"/>
//   </run>
// </marks>
// A run may add options, the matching options that were on ("case,accents,spaces,punctuation,order").
// A cell may add partnerSheet (when its partner lies on another sheet), recoloured="1" and new="1" (it was not
// stored before the run). Every colour element of a look carries v:shown (v: this namespace), the RGB it showed
// when it was recorded ("FF0000", "auto"), since another program may change the palette or the theme later.
#include "MarksRecord.h"

#include "ContentTypes.h"
#include "Package.h"
#include "Relationships.h"
#include "Utf.h"
#include "Worksheet.h"
#include "XlsxError.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace veltrane::xlsx {

namespace {

constexpr const char *kMainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char *kRelationshipsNamespace = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char *kDataStoreNamespace = "http://schemas.openxmlformats.org/officeDocument/2006/customXml";
constexpr const char *kCustomXmlType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/customXml";
constexpr const char *kCustomXmlPropsType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/customXmlProps";
constexpr const char *kPropsContentType = "application/vnd.openxmlformats-officedocument.customXmlProperties+xml";
constexpr const char *kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n";

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, std::min(text.size(), prefix.size())) == prefix;
}

// The namespace an element's prefix stands for, from the declarations on it and its ancestors.
std::string namespaceOf(pugi::xml_node element)
{
    const std::string_view name(element.name());
    const auto colon = name.find(':');
    const std::string declaration =
        colon == std::string_view::npos ? std::string("xmlns") : "xmlns:" + std::string(name.substr(0, colon));
    for (pugi::xml_node node = element; node && node.type() == pugi::node_element; node = node.parent())
        if (pugi::xml_attribute attribute = node.attribute(declaration.c_str()))
            return attribute.value();
    return {};
}

// The prefix ("x:") the record part uses for the style sheet's elements, declared on its root when it has none.
std::string mainPrefix(pugi::xml_node root)
{
    for (pugi::xml_attribute attribute = root.first_attribute(); attribute; attribute = attribute.next_attribute())
        if (startsWith(attribute.name(), "xmlns:") && std::string_view(attribute.value()) == kMainNamespace)
            return std::string(attribute.name() + 6) + ":";
    std::string prefix = "x";
    while (root.attribute(("xmlns:" + prefix).c_str()))
        prefix += "x";
    root.append_attribute(("xmlns:" + prefix).c_str()).set_value(kMainNamespace);
    return prefix + ":";
}

// Gives every colour element of copy (made by appendCopyAs from original) the colour it shows.
void annotateColors(pugi::xml_node original, pugi::xml_node copy, const MarksRecord::ColorShown &shown,
                    const std::string &shownAttribute)
{
    forEachElementPair(original, copy, [&](pugi::xml_node from, pugi::xml_node to) {
        if (!isColorElement(from))
            return;
        char text[8] = "auto";
        if (const std::optional<std::uint32_t> rgb = shown(from))
            std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(*rgb & 0xFFFFFF));
        to.append_attribute(shownAttribute.c_str()).set_value(text);
    });
}

// The prefix the root declares for the record's namespace, with its colon; empty when it declares none.
std::string recordPrefix(pugi::xml_node root)
{
    for (pugi::xml_attribute attribute = root.first_attribute(); attribute; attribute = attribute.next_attribute())
        if (startsWith(attribute.name(), "xmlns:") && std::string_view(attribute.value()) == kMarksNamespace)
            return std::string(attribute.name() + 6) + ":";
    return {};
}

std::string relationshipsPartOf(const std::string &part) { return Relationships::partNameFor(part); }

// A relationship target for part, relative to the folder of source.
std::string relativeTarget(const std::string &source, const std::string &part)
{
    std::string target;
    for (char c : source)
        if (c == '/')
            target += "../";
    return target + part;
}

std::string newGuid()
{
    std::random_device random;
    std::uint32_t words[4];
    for (auto &word : words)
        word = random();
    words[1] = (words[1] & 0xFFFF0FFFu) | 0x00004000u; // version 4
    words[2] = (words[2] & 0x3FFFFFFFu) | 0x80000000u; // variant 1
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%04X-%04X%08X}", words[0], words[1] >> 16, words[1] & 0xFFFF,
                  words[2] >> 16, words[2] & 0xFFFF, words[3]);
    return text;
}

// Appends ` name="value"` with the value escaped as the XML writer escapes attribute values.
void appendAttribute(std::string &out, const char *name, std::string_view value)
{
    out += ' ';
    out += name;
    out += "=\"";
    for (const char c : value) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                out += "&#" + std::to_string(int(c)) + ';';
            else
                out += c;
        }
    }
    out += '"';
}

std::string serialized(const pugi::xml_document &document)
{
    struct Writer : pugi::xml_writer
    {
        std::string text;
        void write(const void *data, size_t size) override { text.append(static_cast<const char *>(data), size); }
    } writer;
    document.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return kDeclaration + writer.text;
}

// An XML part to edit: the package's when it has one, else a new document with the given root.
struct EditedPart
{
    std::unique_ptr<XmlPart> existing;
    pugi::xml_document fresh;
    std::string name;

    EditedPart(const Package &package, const std::string &partName, const char *rootName, const char *rootNamespace)
        : name(package.find(partName))
    {
        if (!name.empty()) {
            existing = std::make_unique<XmlPart>(package, name);
        } else {
            name = partName;
            fresh.append_child(rootName).append_attribute("xmlns").set_value(rootNamespace);
        }
    }
    pugi::xml_node root() const { return existing ? existing->root() : fresh.document_element(); }
    std::string qualified(std::string_view local) const
    {
        return existing ? existing->qualified(local) : std::string(local);
    }
    std::string content() const { return existing ? existing->serialize() : serialized(fresh); }
};

} // namespace

bool isColorElement(pugi::xml_node node)
{
    const std::string_view local = localName(node.name());
    return local == "color" || local == "fgColor" || local == "bgColor";
}

void forEachElementPair(pugi::xml_node original, pugi::xml_node copy,
                        const std::function<void(pugi::xml_node original, pugi::xml_node copy)> &visit)
{
    visit(original, copy);
    pugi::xml_node to = copy.first_child();
    for (pugi::xml_node from = original.first_child(); from; from = from.next_sibling()) {
        if (from.type() != pugi::node_element)
            continue;
        while (to && to.type() != pugi::node_element)
            to = to.next_sibling();
        if (!to)
            return;
        forEachElementPair(from, to, visit);
        to = to.next_sibling();
    }
}

bool recordedColor(pugi::xml_node color, const std::string &shownAttribute, std::optional<std::uint32_t> &shown)
{
    const pugi::xml_attribute attribute = shownAttribute.empty() ? pugi::xml_attribute()
                                                                 : color.attribute(shownAttribute.c_str());
    const std::string_view value = attribute.value();
    if (value == "auto") {
        shown.reset();
        return true;
    }
    unsigned rgb = 0;
    if (value.size() != 6 || value.find_first_not_of("0123456789ABCDEFabcdef") != std::string_view::npos ||
        std::sscanf(attribute.value(), "%6x", &rgb) != 1)
        return false;
    shown = rgb;
    return true;
}

struct MarksRecord::Part
{
    std::unique_ptr<XmlPart> xml;
};

MarksRecord::MarksRecord(const Package &package, std::string workbookPart)
    : package_(package), workbookPart_(std::move(workbookPart))
{
    for (const std::string &name : package.entryNames()) {
        const std::string folded = lower(name);
        if (!startsWith(folded, "customxml/") || folded.find("/_rels/") != std::string::npos ||
            folded.size() < 4 || folded.substr(folded.size() - 4) != ".xml")
            continue;
        if (package.read(name).find(kMarksNamespace) == std::string::npos)
            continue; // a part of another program's: not parsed
        auto part = std::make_unique<Part>();
        part->xml = std::make_unique<XmlPart>(package, name);
        const pugi::xml_node root = part->xml->root();
        if (localName(root.name()) == "marks" && namespaceOf(root) == kMarksNamespace)
            parts_.push_back(std::move(part));
    }
}

MarksRecord::~MarksRecord() = default;

std::vector<RecordedRun> MarksRecord::runs() const
{
    std::vector<RecordedRun> runs;
    for (const auto &part : parts_) {
        const std::string prefix = recordPrefix(part->xml->root());
        const std::string shownAttribute = prefix.empty() ? std::string() : prefix + "shown";
        for (pugi::xml_node run = part->xml->root().first_child(); run; run = run.next_sibling()) {
            if (run.type() != pugi::node_element || localName(run.name()) != "run")
                continue;
            RecordedRun recorded;
            recorded.mode = utf8ToUtf16(run.attribute("mode").value());
            recorded.percentage = run.attribute("percentage").as_int(0);
            recorded.matchOptions = run.attribute("options").value();
            recorded.comparedAt = run.attribute("at").value();
            std::map<std::string, pugi::xml_node> looks;
            for (pugi::xml_node child = run.first_child(); child; child = child.next_sibling())
                if (child.type() == pugi::node_element && localName(child.name()) == "look")
                    looks.emplace(child.attribute("id").value(), child);
            for (pugi::xml_node child = run.first_child(); child; child = child.next_sibling()) {
                if (child.type() != pugi::node_element || localName(child.name()) != "cell")
                    continue;
                RecordedCell cell;
                cell.sheet = utf8ToUtf16(child.attribute("sheet").value());
                cell.cell = child.attribute("ref").value();
                const auto address = parseStoredAddress(cell.cell);
                const auto before = looks.find(child.attribute("before").value());
                const auto after = looks.find(child.attribute("after").value());
                if (!address || before == looks.end() || after == looks.end())
                    continue; // a cell the record cannot place or restore
                cell.row = address->first;
                cell.column = address->second;
                cell.before = before->second;
                cell.after = after->second;
                cell.group = child.attribute("group").as_int(0);
                cell.partnerSheet = child.attribute("partnerSheet")
                                        ? utf8ToUtf16(child.attribute("partnerSheet").value())
                                        : cell.sheet;
                cell.partnerCell = child.attribute("partner").value();
                cell.score = child.attribute("score").as_int(0);
                cell.recoloured = child.attribute("recoloured").as_bool(false);
                cell.created = child.attribute("new").as_bool(false);
                cell.shownAttribute = shownAttribute;
                recorded.cells.push_back(std::move(cell));
            }
            runs.push_back(std::move(recorded));
        }
    }
    return runs;
}

void MarksRecord::addRun(const host::WorkbookMarks &marks,
                         const std::function<std::optional<CellLooks>(const host::MarkedCell &)> &looksOf,
                         const ColorShown &shown)
{
    // The last mark of each cell decides what is recorded; the cell keeps the place of its first. Cells are told
    // apart by one number each (sheet as numbered when first met, row, column), sorted, so a million marks cost a
    // few bytes each here.
    host::CellPlaces cellPlaces;
    std::vector<std::pair<std::uint64_t, std::size_t>> places; // (cell, mark), grouped by cell in mark order
    places.reserve(marks.cells.size());
    for (std::size_t i = 0; i < marks.cells.size(); ++i)
        places.emplace_back(cellPlaces.of(marks.cells[i]), i);
    std::stable_sort(places.begin(), places.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
    std::vector<std::pair<std::size_t, const host::MarkedCell *>> firstAndLast;
    for (std::size_t k = 0; k < places.size();) {
        std::size_t end = k + 1;
        while (end < places.size() && places[end].first == places[k].first)
            ++end;
        firstAndLast.emplace_back(places[k].second, &marks.cells[places[end - 1].second]);
        k = end;
    }
    std::vector<std::pair<std::uint64_t, std::size_t>>().swap(places);
    std::sort(firstAndLast.begin(), firstAndLast.end());
    std::vector<const host::MarkedCell *> cells;
    cells.reserve(firstAndLast.size());
    for (const auto &[first, last] : firstAndLast)
        cells.push_back(last);
    std::vector<std::pair<std::size_t, const host::MarkedCell *>>().swap(firstAndLast);
    // Cells without looks (not changed after all) are left out; a run without any is not recorded.
    const auto firstRecorded = std::find_if(cells.begin(), cells.end(),
                                            [&](const host::MarkedCell *cell) { return looksOf(*cell).has_value(); });
    if (firstRecorded == cells.end())
        return;

    pugi::xml_node root;
    if (!parts_.empty() && !removed_) {
        root = parts_.front()->xml->root();
        parts_.front()->xml->markDirty();
    } else {
        if (!fresh_.document_element()) {
            pugi::xml_node marksElement = fresh_.append_child("marks");
            marksElement.append_attribute("xmlns").set_value(kMarksNamespace);
            marksElement.append_attribute("xmlns:v").set_value(kMarksNamespace);
            marksElement.append_attribute("xmlns:x").set_value(kMainNamespace);
            itemId_ = newGuid();
        }
        root = fresh_.document_element();
    }
    const std::string prefix = mainPrefix(root);
    std::string ownPrefix = recordPrefix(root);
    if (ownPrefix.empty()) {
        ownPrefix = "v";
        while (root.attribute(("xmlns:" + ownPrefix).c_str()))
            ownPrefix += "v";
        root.append_attribute(("xmlns:" + ownPrefix).c_str()).set_value(kMarksNamespace);
        ownPrefix += ":";
    }
    const std::string shownAttribute = ownPrefix + "shown";
    auto qualified = [&root](const char *local) {
        const std::string_view name(root.name());
        const auto colon = name.find(':');
        return colon == std::string_view::npos ? std::string(local) : std::string(name.substr(0, colon + 1)) + local;
    };

    pugi::xml_node run = root.append_child(qualified("run").c_str());
    run.append_attribute("mode").set_value(utf16ToUtf8(marks.mode).c_str());
    run.append_attribute("percentage").set_value(marks.percentage);
    if (!marks.matchOptions.empty())
        run.append_attribute("options").set_value(marks.matchOptions.c_str());
    run.append_attribute("at").set_value(marks.comparedAt.c_str());
    run.append_attribute("pairs").set_value(static_cast<unsigned long long>(marks.pairsCompared));
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", marks.seconds);
    run.append_attribute("seconds").set_value(seconds);

    std::map<std::string, int> lookIds;
    // Most cells share a handful of style sheet elements: their ids are found by the elements first.
    std::map<std::pair<const void *, const void *>, int> idOfElements;
    auto lookId = [&](pugi::xml_node fill, pugi::xml_node border) {
        const auto elements = std::make_pair<const void *, const void *>(fill.internal_object(), border.internal_object());
        if (auto known = idOfElements.find(elements); known != idOfElements.end())
            return known->second;
        const std::string written = writtenForm(fill) + '\n' + writtenForm(border);
        auto [found, added] = lookIds.emplace(written, static_cast<int>(lookIds.size() + 1));
        idOfElements.emplace(elements, found->second);
        if (added) {
            pugi::xml_node look = run.append_child(qualified("look").c_str());
            look.append_attribute("id").set_value(found->second);
            for (pugi::xml_node element : {fill, border})
                if (element)
                    annotateColors(element, appendCopyAs(look, element, prefix), shown, shownAttribute);
        }
        return found->second;
    };
    // The cells are written as text rather than as elements of the tree (a tree node and its attributes take some
    // hundreds of bytes, a million cells would hold a great deal): the run gets a processing instruction that the
    // save replaces with them.
    std::string text;
    text.reserve(std::size_t(cells.end() - firstRecorded) * 96);
    const std::string cellName = qualified("cell");
    for (auto at = firstRecorded; at != cells.end(); ++at) {
        const host::MarkedCell &cell = **at;
        const std::optional<CellLooks> looks = looksOf(cell);
        if (!looks)
            continue;
        const int before = lookId(looks->beforeFill, looks->beforeBorder);
        const int after = lookId(looks->afterFill, looks->afterBorder);
        text += '<';
        text += cellName;
        appendAttribute(text, "sheet", utf16ToUtf8(cell.sheet));
        appendAttribute(text, "ref", cell.cell);
        appendAttribute(text, "before", std::to_string(before));
        appendAttribute(text, "after", std::to_string(after));
        appendAttribute(text, "group", std::to_string(cell.group));
        if (!cell.partnerCell.empty()) {
            if (cell.partnerSheet != cell.sheet)
                appendAttribute(text, "partnerSheet", utf16ToUtf8(cell.partnerSheet));
            appendAttribute(text, "partner", cell.partnerCell);
        }
        appendAttribute(text, "score", std::to_string(cell.score));
        if (cell.recoloured)
            appendAttribute(text, "recoloured", "1");
        if (looks->created)
            appendAttribute(text, "new", "1");
        text += "/>";
    }
    text.shrink_to_fit();
    pugi::xml_node cellsMark = run.append_child(pugi::node_pi);
    cellsMark.set_name(kCellsMark);
    cellsMark.set_value(std::to_string(cellTexts_.size()).c_str());
    cellTexts_.push_back(std::move(text));
    added_ = true;
}

PartEdits MarksRecord::edits() const
{
    if (removed_)
        return removalEdits();
    if (!added_)
        return {};
    if (!parts_.empty()) {
        PartEdits edits;
        edits.replacements[parts_.front()->xml->name()] = withCells(parts_.front()->xml->serialize());
        return edits;
    }
    return newPartEdits();
}

std::string MarksRecord::withCells(const std::string &serialized) const
{
    std::string out;
    std::size_t size = serialized.size();
    for (const std::string &cells : cellTexts_)
        size += cells.size();
    out.reserve(size);
    const std::string opening = std::string("<?") + kCellsMark + ' ';
    std::size_t at = 0;
    for (;;) {
        const std::size_t found = serialized.find(opening, at);
        const std::size_t close = found == std::string::npos ? found : serialized.find("?>", found);
        if (close == std::string::npos) {
            out.append(serialized, at, std::string::npos);
            return out;
        }
        out.append(serialized, at, found - at);
        const std::string number = serialized.substr(found + opening.size(), close - found - opening.size());
        out += cellTexts_.at(std::stoul(number));
        at = close + 2;
    }
}

PartEdits MarksRecord::removalEdits() const
{
    PartEdits edits;
    for (const auto &part : parts_) {
        const std::string &item = part->xml->name();
        const std::string itemRelationships = package_.find(relationshipsPartOf(item));
        edits.removals.insert(item);
        if (itemRelationships.empty())
            continue;
        edits.removals.insert(itemRelationships);
        const Relationships itemLinks(package_, item);
        for (const Relationship &relationship : itemLinks.all()) {
            const std::string props = package_.find(relationship.target);
            if (!relationship.external && relationship.type.ends_with("/customXmlProps") && !props.empty())
                edits.removals.insert(props);
        }
    }
    std::set<std::string> removedFolded, removedFileNames;
    for (const std::string &name : edits.removals) {
        removedFolded.insert(lower(name));
        removedFileNames.insert(name.substr(name.find_last_of('/') + 1));
    }
    auto mayPointToRemoved = [&](const std::string &bytes) {
        for (const std::string &fileName : removedFileNames)
            if (bytes.find(fileName) != std::string::npos)
                return true;
        return false;
    };

    // Every relationship that leads to a removed part goes too, wherever it comes from.
    for (const std::string &name : package_.entryNames()) {
        const std::string folded = lower(name);
        if (removedFolded.count(folded) || folded.size() < 5 || folded.substr(folded.size() - 5) != ".rels")
            continue;
        std::string source;
        if (folded != "_rels/.rels") {
            const auto rels = folded.rfind("_rels/");
            if (rels == std::string::npos)
                continue;
            source = name.substr(0, rels) + name.substr(rels + 6, name.size() - rels - 6 - 5);
        }
        if (!mayPointToRemoved(package_.read(name)))
            continue; // not parsed: relationships of other parts stay exactly as they are
        XmlPart relationships(package_, name);
        bool changed = false;
        for (pugi::xml_node node = relationships.root().first_child(); node;) {
            const pugi::xml_node next = node.next_sibling();
            if (node.type() == pugi::node_element && localName(node.name()) == "Relationship" &&
                std::string_view(node.attribute("TargetMode").value()) != "External" &&
                removedFolded.count(lower(resolvePartName(source, node.attribute("Target").value())))) {
                relationships.root().remove_child(node);
                changed = true;
            }
            node = next;
        }
        if (changed)
            edits.replacements[name] = relationships.serialize();
    }

    XmlPart types(package_, "[Content_Types].xml");
    bool changed = false;
    for (pugi::xml_node node = types.root().first_child(); node;) {
        const pugi::xml_node next = node.next_sibling();
        if (node.type() == pugi::node_element && localName(node.name()) == "Override") {
            std::string part = node.attribute("PartName").value();
            while (!part.empty() && part.front() == '/')
                part.erase(0, 1);
            if (removedFolded.count(lower(part))) {
                types.root().remove_child(node);
                changed = true;
            }
        }
        node = next;
    }
    if (changed)
        edits.replacements[types.name()] = types.serialize();
    return edits;
}

PartEdits MarksRecord::newPartEdits() const
{
    PartEdits edits;
    int number = 1;
    auto numbered = [&number](const char *stem, const char *tail) {
        return std::string(stem) + std::to_string(number) + tail;
    };
    while (package_.has(numbered("customXml/item", ".xml")) || package_.has(numbered("customXml/itemProps", ".xml")) ||
           package_.has(numbered("customXml/_rels/item", ".xml.rels")))
        ++number;
    const std::string item = numbered("customXml/item", ".xml");
    const std::string props = numbered("customXml/itemProps", ".xml");

    edits.replacements[item] = withCells(serialized(fresh_));
    pugi::xml_document propsDocument;
    pugi::xml_node store = propsDocument.append_child("ds:datastoreItem");
    store.append_attribute("ds:itemID").set_value(itemId_.c_str());
    store.append_attribute("xmlns:ds").set_value(kDataStoreNamespace);
    store.append_child("ds:schemaRefs").append_child("ds:schemaRef").append_attribute("ds:uri").set_value(
        kMarksNamespace);
    edits.replacements[props] = serialized(propsDocument);
    pugi::xml_document itemRelationships;
    pugi::xml_node relationship = itemRelationships.append_child("Relationships");
    relationship.append_attribute("xmlns").set_value(kRelationshipsNamespace);
    relationship = relationship.append_child("Relationship");
    relationship.append_attribute("Id").set_value("rId1");
    relationship.append_attribute("Type").set_value(kCustomXmlPropsType);
    relationship.append_attribute("Target").set_value(numbered("itemProps", ".xml").c_str());
    edits.replacements[relationshipsPartOf(item)] = serialized(itemRelationships);

    // The workbook part points to the record, with an id it does not use yet.
    EditedPart workbookRelationships(package_, relationshipsPartOf(workbookPart_), "Relationships",
                                     kRelationshipsNamespace);
    std::set<std::string> ids;
    for (pugi::xml_node node = workbookRelationships.root().first_child(); node; node = node.next_sibling())
        if (node.type() == pugi::node_element)
            ids.insert(node.attribute("Id").value());
    int id = 1;
    while (ids.count("rId" + std::to_string(id)))
        ++id;
    pugi::xml_node added = workbookRelationships.root().append_child(workbookRelationships.qualified("Relationship").c_str());
    added.append_attribute("Id").set_value(("rId" + std::to_string(id)).c_str());
    added.append_attribute("Type").set_value(kCustomXmlType);
    added.append_attribute("Target").set_value(relativeTarget(workbookPart_, item).c_str());
    edits.replacements[workbookRelationships.name] = workbookRelationships.content();

    // The properties part's content type; the item's too where no default covers .xml files.
    XmlPart types(package_, "[Content_Types].xml");
    auto addOverride = [&types](const std::string &part, const char *contentType) {
        pugi::xml_node node = types.root().append_child(types.qualified("Override").c_str());
        node.append_attribute("PartName").set_value(("/" + part).c_str());
        node.append_attribute("ContentType").set_value(contentType);
    };
    if (ContentTypes(package_).of(item).empty())
        addOverride(item, "application/xml");
    addOverride(props, kPropsContentType);
    edits.replacements[types.name()] = types.serialize();
    return edits;
}

} // namespace veltrane::xlsx
