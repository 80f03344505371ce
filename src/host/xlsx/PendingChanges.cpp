// Pending format changes of a worksheet.
#include "PendingChanges.h"

#include <algorithm>
#include <bit>

namespace veltrane::xlsx {

PendingChanges::PendingChanges()
{
    intern(FormatChange{});
}

const PendingChanges::Entry *PendingChanges::find(std::int32_t row, std::int32_t column) const
{
    if (used_ == 0)
        return nullptr;
    const std::uint64_t key = keyOf(row, column);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = home(key);; at = (at + 1) & mask) {
        const Entry &entry = slots_[at];
        if (entry.key == key)
            return &entry;
        if (entry.key == 0)
            return nullptr;
    }
}

PendingChanges::Entry *PendingChanges::claim(std::int32_t row, std::int32_t column, int baseXf)
{
    // At most seven eighths full: about 20 to 37 bytes a cell.
    if ((used_ + 1) * 8 > slots_.size() * 7) {
        std::vector<Entry> old(std::max<std::size_t>(16, slots_.size() * 2));
        old.swap(slots_);
        shift_ = 64 - static_cast<unsigned>(std::countr_zero(slots_.size()));
        const std::size_t mask = slots_.size() - 1;
        for (const Entry &entry : old) {
            if (entry.key == 0)
                continue;
            std::size_t at = home(entry.key);
            while (slots_[at].key != 0)
                at = (at + 1) & mask;
            slots_[at] = entry;
        }
    }
    const std::uint64_t key = keyOf(row, column);
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = home(key);
    while (slots_[at].key != 0)
        at = (at + 1) & mask;
    slots_[at] = Entry{key, baseXf, 0};
    ++used_;
    return &slots_[at];
}

std::uint32_t PendingChanges::intern(FormatChange &&change)
{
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
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.key < b.key; });
    shift_ = 64;
    used_ = 0;
    return entries;
}

void PendingChanges::clear()
{
    std::vector<Entry>().swap(slots_);
    shift_ = 64;
    used_ = 0;
    changes_.clear();
    numbers_.clear();
    writes_.clear();
    intern(FormatChange{});
}

} // namespace veltrane::xlsx
