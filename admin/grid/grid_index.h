// Rows and columns are counted in int, as the grid's interface has them; the
// vectors that hold their sizes and cells are indexed through this.
#pragma once

#include <cstddef>

namespace veltrane::admin::grid_internal {

inline std::size_t At(int i) {
    return static_cast<std::size_t>(i);
}

}  // namespace veltrane::admin::grid_internal
