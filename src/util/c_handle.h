#pragma once
// RAII for the handles of C libraries: CHandle<T, release> is a unique_ptr
// that gives the object back through the library's own release function
// (curl_easy_cleanup, g_object_unref, SSL_free …), so no module writes a
// deleter type per handle.
//   CHandle<CURL, curl_easy_cleanup> easy(curl_easy_init());
#include <memory>

namespace quillory {

template <auto Release>
struct CRelease {
  template <class T>
  void operator()(T* p) const noexcept {
    Release(p);
  }
};

template <class T, auto Release>
using CHandle = std::unique_ptr<T, CRelease<Release>>;

}  // namespace quillory
