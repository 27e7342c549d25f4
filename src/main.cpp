#include "app/program.h"

int main(int argc, char** argv) { return pelnoro::run_program(argc, argv); }
