/*
 * Hands the command line to run_program; if that returns, the exit status is 0.
 */
#include "app/program.h"

int main(int argc, char** argv) {
  pelnoro::run_program(argc, argv);
}
