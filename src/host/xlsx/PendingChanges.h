// The format changes written to the cells of one worksheet until the next save. A run gives most of its cells one of
// a handful of changes, so each distinct change is kept once and numbered, and a changed cell costs the cell format
// it started from and its change's number: 16 bytes in a flat hash table. The writes a change has met are
// remembered too, so writing the same property to many cells does not build and compare a change each time.
#pragma once

#include "Styles.h"

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

namespace veltrane::xlsx {

// One fill or border write, as what decides its effect on a change.
struct ChangeWrite
{
    enum class Property : std::uint8_t
    {
        Interior,
        LineStyle,
        Weight,
        BorderColor
    };
    Property property;
    Edge edge; // Edge::Left for the interior
    int value;
};

class PendingChanges
{
public:
    struct Entry
    {
        std::uint64_t key = 0; // row << 16 | column; 0 for a free slot
        std::int32_t baseXf = 0;
        std::uint32_t change = 0;
        std::int32_t row() const { return static_cast<std::int32_t>(key >> 16); }
        std::int32_t column() const { return static_cast<std::int32_t>(key & 0xFFFF); }
    };

    PendingChanges();

    bool empty() const { return used_ == 0; }
    const Entry *find(std::int32_t row, std::int32_t column) const;
    // The change with that number; number 0 is the empty change. Stays where it is until clear().
    const FormatChange &change(std::uint32_t number) const { return changes_[number]; }

    // Applies a write to the change of a cell, which starts empty and relative to baseXf() when the cell has none:
    // apply(change, xf) gets a copy of the change and the cell format it is relative to. A write met before on the
    // same change and cell format takes the change it gave then, without apply. Nothing is stored when apply throws.
    template <typename BaseXf, typename Apply>
    void write(std::int32_t row, std::int32_t column, const ChangeWrite &write, BaseXf &&baseXf, Apply &&apply)
    {
        const std::uint64_t key = keyOf(row, column);
        reserveOne();
        const std::size_t at = probe(key);
        const bool fresh = slots_[at].key == 0;
        const int xf = fresh ? baseXf() : slots_[at].baseXf;
        const std::uint32_t from = fresh ? 0 : slots_[at].change;
        const WriteKey writeKey{from, xf, write.value, static_cast<std::uint8_t>(write.property),
                                static_cast<std::uint8_t>(write.edge)};
        std::uint32_t to;
        if (const std::uint32_t *known = knownWrite(writeKey)) {
            to = *known;
        } else {
            FormatChange change = changes_[from];
            apply(change, xf);
            to = intern(std::move(change));
            rememberWrite(writeKey, to);
        }
        Entry &entry = slots_[at];
        if (fresh) {
            entry = Entry{key, xf, to};
            ++used_;
        } else {
            entry.change = to;
        }
        last_ = at;
    }

    template <typename Visit> void forEach(Visit &&visit) const
    {
        for (const Entry &entry : slots_)
            if (entry.key != 0)
                visit(entry);
    }
    // The entries in row and column order; the table is left without entries, the changes stay until clear().
    std::vector<Entry> takeSorted();
    void clear();

private:
    struct WriteKey
    {
        std::uint32_t from;
        std::int32_t xf, value;
        std::uint8_t property, edge;
        bool operator==(const WriteKey &) const = default;
    };
    struct KnownWrite
    {
        WriteKey key{};
        std::uint32_t to = 0;
        bool used = false;
    };

    static std::uint64_t keyOf(std::int32_t row, std::int32_t column)
    {
        return (static_cast<std::uint64_t>(row) << 16) | static_cast<std::uint64_t>(column);
    }
    static std::uint64_t mix(std::uint64_t value) { return value * 0x9E3779B97F4A7C15ull; }
    // Grows the table when one more entry would fill it beyond three quarters (about 21 to 43 bytes a cell).
    void reserveOne();
    // The slot that holds key or, when none does, the free slot where it goes; the slot found last is tried first,
    // as a cell gets its writes one after the other.
    std::size_t probe(std::uint64_t key) const;
    std::uint32_t intern(FormatChange &&change);
    const std::uint32_t *knownWrite(const WriteKey &key) const;
    void rememberWrite(const WriteKey &key, std::uint32_t to);
    static std::size_t writeHash(const WriteKey &key);

    std::vector<Entry> slots_; // a power of two in size, open addressing with linear probing
    unsigned shift_ = 64;
    std::size_t used_ = 0;
    mutable std::size_t last_ = 0;
    std::deque<FormatChange> changes_;
    std::map<FormatChange, std::uint32_t> numbers_;
    std::vector<KnownWrite> writes_; // a power of two in size, at most half full
    std::size_t writesUsed_ = 0;
};

} // namespace veltrane::xlsx
