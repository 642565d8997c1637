#pragma once
// A text handed out piece by piece to a C library that pulls its input
// through a read callback (curl's uploads and form parts), in place: a body
// of many megabytes is never copied for the exchange.
#include <cstddef>
#include <string_view>

namespace quillory {

struct ViewReader {
  std::string_view data;
  size_t pos = 0;
};

// The callback shape curl and others use: copies at most size * count bytes
// from the ViewReader behind `reader` into `buffer` and answers how many;
// 0 once everything was handed out.
size_t read_from_view(char* buffer, size_t size, size_t count, void* reader);

}  // namespace quillory
