// Libraries opened at run time, only when the output that needs them is
// tried: linked into the program, each with its own dependencies would be
// loaded and relocated by every run before its first sound, even by runs
// that never use it.
#pragma once

#include <dlfcn.h>

#include <string>

namespace pelnoro::platform {

// Opens the library for the rest of the run: threads and handlers it set up
// may outlive the stream that used it. Null with *error set when it cannot.
void* open_shared_library(const char* soname, std::string* error);

template <class Fn>
bool find_symbol(void* library, const char* name, Fn* fn) {
  *fn = reinterpret_cast<Fn>(dlsym(library, name));
  return *fn != nullptr;
}

// A table of a library's functions (declared with PELNORO_LIBRARY_TABLE),
// loaded; its error says why not, "" once loaded.
template <class Table>
Table load_library(const char* soname, const char* functions) {
  Table table;
  void* handle = open_shared_library(soname, &table.error);
  if (handle != nullptr && !table.find_all(handle))
    table.error = std::string(soname) + " lacks " + functions;
  return table;
}

}  // namespace pelnoro::platform

// The members of a table of a library's functions, from a list of their
// names X(name): one per function, typed by the library's own header; error;
// and find_all(handle), which looks every function up, false when one is
// missing.
#define PELNORO_LIBRARY_TABLE(LIST)         \
  LIST(PELNORO_LIBRARY_MEMBER)              \
  std::string error;                        \
  bool find_all(void* handle) {             \
    return true LIST(PELNORO_LIBRARY_FIND); \
  }
#define PELNORO_LIBRARY_MEMBER(name) decltype(&::name) name = nullptr;
#define PELNORO_LIBRARY_FIND(name) &&::pelnoro::platform::find_symbol(handle, #name, &this->name)
