/*
 * Wraps dlopen with immediate binding, so an unresolved function fails the opening with dlerror's
 * reason, not a later call.
 */
#include "platform/system/shared_library.h"

namespace pelnoro::platform {

void* open_shared_library(const char* soname, std::string* error) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    *error = why ? why : std::string(soname) + " cannot be loaded";
  }
  return handle;
}

}  // namespace pelnoro::platform
