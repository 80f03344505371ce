// Pending format changes of a worksheet.
#include "PendingChanges.h"

#include <algorithm>
#include <bit>

namespace veltrane::xlsx {

// The empty change is interned first so it gets number 0, which every fresh cell starts from in
// write.
PendingChanges::PendingChanges()
{
    intern(FormatChange{});
}

const PendingChanges::Entry *PendingChanges::find(std::int32_t row, std::int32_t column) const
{
    // With no entries the table may have no slots, and probe needs at least one.
    if (used_ == 0)
        return nullptr;
    const std::size_t at = probe(keyOf(row, column));
    if (slots_[at].key == 0)
        return nullptr;
    last_ = at;
    return &slots_[at];
}

// shift_ is 64 minus log2 of the size, so the top bits of the mixed key index the table. A table
// of 16 slots uses the top 4 bits. The probe ends because the table is never more than three
// quarters full.
std::size_t PendingChanges::probe(std::uint64_t key) const
{
    if (last_ < slots_.size() && slots_[last_].key == key)
        return last_;
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = static_cast<std::size_t>(mix(key) >> shift_);
    while (slots_[at].key != key && slots_[at].key != 0)
        at = (at + 1) & mask;
    return at;
}

void PendingChanges::reserveOne()
{
    // With 16 slots and 12 used, 13 * 4 = 52 > 48, so the table grows to 32. An empty table grows
    // to 16.
    if ((used_ + 1) * 4 <= slots_.size() * 3)
        return;
    std::vector<Entry> old(std::max<std::size_t>(16, slots_.size() * 2));
    old.swap(slots_);
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(slots_.size()));
    // Every slot moves in the new table, so the remembered slot is no longer valid.
    last_ = 0;
    for (const Entry &entry : old)
        if (entry.key != 0)
            slots_[probe(entry.key)] = entry;
}

std::uint32_t PendingChanges::intern(FormatChange &&change)
{
    // Equal changes share one number. The deque keeps earlier changes where they are when a new
    // one is added, so references from change() stay valid.
    auto [found, added] = numbers_.emplace(change, static_cast<std::uint32_t>(changes_.size()));
    if (added)
        changes_.push_back(std::move(change));
    return found->second;
}

std::vector<PendingChanges::Entry> PendingChanges::takeSorted()
{
    std::vector<Entry> entries;
    entries.swap(slots_);
    entries.erase(std::remove_if(entries.begin(), entries.end(), [](const Entry &entry) { return entry.key == 0; }),
                  entries.end());
    // Rows sit above bit 16 of the key, so sorting by key orders by row, then by column.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.key < b.key; });
    shift_ = 64;
    used_ = 0;
    last_ = 0;
    return entries;
}

void PendingChanges::clear()
{
    // Swapping with an empty vector releases the memory, which clear() on the vector alone would
    // keep.
    std::vector<Entry>().swap(slots_);
    shift_ = 64;
    used_ = 0;
    last_ = 0;
    changes_.clear();
    numbers_.clear();
    std::vector<KnownWrite>().swap(writes_);
    writesUsed_ = 0;
    // Puts the empty change back at number 0.
    intern(FormatChange{});
}

std::size_t PendingChanges::writeHash(const WriteKey &key)
{
    const std::uint64_t a = (static_cast<std::uint64_t>(key.from) << 32) | static_cast<std::uint32_t>(key.xf);
    const std::uint64_t b = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(key.value)) << 16) |
                            (static_cast<std::uint64_t>(key.property) << 8) | key.edge;
    // The high half of the product is taken; callers mask it to the table size.
    return static_cast<std::size_t>(mix(mix(a) ^ b) >> 32);
}

const std::uint32_t *PendingChanges::knownWrite(const WriteKey &key) const
{
    if (writes_.empty())
        return nullptr;
    const std::size_t mask = writes_.size() - 1;
    // The probe ends at an unused slot, which always exists because the table is kept at most half
    // full.
    for (std::size_t at = writeHash(key) & mask;; at = (at + 1) & mask) {
        const KnownWrite &known = writes_[at];
        if (!known.used)
            return nullptr;
        if (known.key == key)
            return &known.to;
    }
}

void PendingChanges::rememberWrite(const WriteKey &key, std::uint32_t to)
{
    // With 64 slots and 32 used, 33 * 2 = 66 > 64, so the table grows to 128. Reinserting into a
    // table at least twice as large never triggers another growth.
    if ((writesUsed_ + 1) * 2 > writes_.size()) {
        std::vector<KnownWrite> old(std::max<std::size_t>(64, writes_.size() * 2));
        old.swap(writes_);
        writesUsed_ = 0;
        for (const KnownWrite &known : old)
            if (known.used)
                rememberWrite(known.key, known.to);
    }
    const std::size_t mask = writes_.size() - 1;
    std::size_t at = writeHash(key) & mask;
    // No duplicate check is made; write calls this only after knownWrite has missed.
    while (writes_[at].used)
        at = (at + 1) & mask;
    writes_[at] = KnownWrite{key, to, true};
    ++writesUsed_;
}

} // namespace veltrane::xlsx
