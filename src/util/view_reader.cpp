/*
 * Copies the next stretch of a view and moves its cursor, which carries progress between calls.
 */
#include "util/view_reader.h"

#include <algorithm>
#include <cstring>

namespace quillory {

size_t read_from_view(char* buffer, size_t size, size_t count, void* reader) {
  auto* r = static_cast<ViewReader*>(reader);
  // Capping at the remainder keeps pos within data, so this unsigned subtraction cannot wrap: size
  // 10, pos 8 leaves 2.
  const size_t n = std::min(size * count, r->data.size() - r->pos);
  std::memcpy(buffer, r->data.data() + r->pos, n);
  r->pos += n;
  return n;
}

}  // namespace quillory
