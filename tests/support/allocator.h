#pragma once
// Whether memory figures measured in this build are the program's own.

namespace quillory::testing {

// False in a sanitizer build, whose memory figures are the sanitizer's
// (shadow memory, redzones, a quarantine that keeps freed blocks for a
// while): bounds on what the program itself holds are checked in the
// normal build.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPlainAllocator = false;
#else
inline constexpr bool kPlainAllocator = true;
#endif

}  // namespace quillory::testing
