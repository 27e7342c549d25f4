// The banner as a user sees it, line by line.
#pragma once

#include <string>
#include <vector>

namespace pelnoro::test {

// Each element is one line without its line end. The doubled backslash before a*GT is a single
// character in the output. Being inline, the list is one object however many sources include this
// header.
inline const std::vector<std::string> kExpectedBanner{
    "Welcome to the Generalized-Tribonacci sound generator",
    "Copyright (C) 2026 the pelnoro developers; free to use, copy and change",
    "Usage: pelnoro a b c x0 x1 x2 n m l",
    "for iterating n times (n<10000) the Generalized-Tribonacci formula:",
    "      /x0 if x=0",
    "GT(x)=|x1 if x=1",
    "      |x2 if x=2",
    "      \\a*GT(x-3)+b*GT(x-2)+c*GT(x-1) if x>2",
    "",
    "We bound GT to the interval +-m",
    "if l=0, then there is a uniform length of the notes",
    "if l=1, then there is an atangencial length of the notes",
    "",
    "e.g.: pelnoro 1 -1.1 1 1 1 6 100 9.42477 0",
    "",
};

}  // namespace pelnoro::test
