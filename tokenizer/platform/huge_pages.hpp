#pragma once

#include <cstddef>

namespace Tokfen {

// Asks the system to back the whole 2 MB pages inside [data, data + bytes)
// with huge pages when they are first touched: a large buffer then takes a
// few hundred page faults instead of hundreds of thousands. Only advice: it
// changes no contents, may be ignored, and does nothing where the system
// has no such advice (anything but Linux).
void advise_huge_pages(void* data, std::size_t bytes) noexcept;

}  // namespace Tokfen
