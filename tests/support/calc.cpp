/*
 * Passes the lines to the calculator through a temporary file on its standard input and splits
 * what it prints into lines. Failures are reported as test failures rather than thrown, so the
 * caller still gets a result, possibly an empty one.
 */
#include "support/calc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace pelnoro::test {

std::vector<std::string> run_calc(const std::vector<std::string>& lines) {
  char path[] = "/tmp/pelnoro_calc_XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  close(fd);
  {
    // This scope closes the stream, so the file is complete before the command reads it.
    std::ofstream in(path, std::ios::binary);
    for (const std::string& line : lines) in << line << '\n';
  }
  std::string command = "'";
  command += PELNORO_CALC;
  command += "' < ";
  command += path;
  std::vector<std::string> out;
  if (FILE* p = popen(command.c_str(), "r")) {
    std::string all;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) all.append(buffer, n);
    EXPECT_EQ(pclose(p), 0) << command;
    std::istringstream split(all);
    for (std::string line; std::getline(split, line);) out.push_back(line);
  } else {
    ADD_FAILURE() << "cannot run " << command;
  }
  std::remove(path);
  return out;
}

}  // namespace pelnoro::test
