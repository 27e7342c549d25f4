// The nine argument texts as the page writes them into a room of the core's
// memory: each followed by a zero byte (a missing one is empty).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace pelnoro::web {

inline std::array<std::string, 9> zero_terminated_texts(std::string_view rest) {
  std::array<std::string, 9> texts;
  for (std::string& t : texts) {
    const std::size_t end = std::min(rest.find('\0'), rest.size());
    t = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return texts;
}

}  // namespace pelnoro::web
