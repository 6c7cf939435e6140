// Appends to a record a class keeps of what it did (the network manager's sent messages, the shot
// renderer's batches): past `limit` entries the older half is forgotten, so a record that a
// running game feeds every frame stays bounded.
#pragma once
#include <cstddef>
#include <vector>

namespace Tessaly {

template <typename T>
void AppendBounded(std::vector<T>& record, const T& entry, std::size_t limit)
{
    if (record.size() >= limit)
        record.erase(record.begin(), record.begin() + std::ptrdiff_t(limit / 2));
    record.push_back(entry);
}

} // namespace Tessaly
