#include "platform/lazy_library.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace orvane::platform {

void* lazy_symbol(const char* library, const char* name) {
  // The loader keeps one handle per library; opening again only counts up.
  void* handle = ::dlopen(library, RTLD_NOW | RTLD_GLOBAL);
  void* sym = handle ? ::dlsym(handle, name) : nullptr;
  if (!sym) {
    const char* why = ::dlerror();
    std::fprintf(stderr, "orvane: cannot load %s from %s: %s\n", name, library, why ? why : "not found");
    std::abort();
  }
  return sym;
}

}  // namespace orvane::platform
