#include "mail/gmime_init.h"

#include <gmime/gmime.h>

#include <mutex>

namespace quillory::mail {

void ensure_gmime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

}  // namespace quillory::mail
