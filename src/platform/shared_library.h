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

// A table of a library's functions, loaded: Table has a member error (""
// once loaded), and find(handle, table) looks every function up, false when
// one is missing.
template <class Table, class Find>
Table load_library(const char* soname, const char* functions, Find find) {
  Table table;
  void* handle = open_shared_library(soname, &table.error);
  if (handle != nullptr && !find(handle, table))
    table.error = std::string(soname) + " lacks " + functions;
  return table;
}

}  // namespace pelnoro::platform

// A table of a library's functions from a list of their names X(name): one
// member per function, declared with the library's own header's type, and
// the look-up of each in handle, into table: find's body is
// return true LIST(PELNORO_LIBRARY_FIND);
#define PELNORO_LIBRARY_MEMBER(name) decltype(&::name) name = nullptr;
#define PELNORO_LIBRARY_FIND(name) &&::pelnoro::platform::find_symbol(handle, #name, &table.name)
