// Writes the synthesiser's step table (sound/step_table.h) as C++ source, to
// the file named by its one argument, when the program is built. Hexadecimal
// literals carry every value exactly.
#include <cstdio>

#include "sound/step_table.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_step_table OUTPUT.cpp\n");
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const pelnoro::sound::StepTable table = pelnoro::sound::compute_step_table();
  std::fprintf(out,
               "// Made by tools/make_step_table.cpp when the program was built.\n"
               "#include \"sound/step_table.h\"\n\n"
               "namespace {\n"
               "const pelnoro::sound::StepTable kBuiltIn = {{\n");
  for (const auto& row : table) {
    std::fprintf(out, "    {{");
    for (const float value : row) std::fprintf(out, "%af,", static_cast<double>(value));
    std::fprintf(out, "}},\n");
  }
  std::fprintf(
      out,
      "}};\n"
      "}  // namespace\n\n"
      "const pelnoro::sound::StepTable& pelnoro::sound::step_table() { return kBuiltIn; }\n");
  if (std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
