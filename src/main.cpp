/*
 * Builds the host platform from the command line; run_program's result becomes the exit status.
 */
#include "platform/platform.hpp"
#include "program/program.hpp"

int main(int argc, char** argv) {
  return seamvol::run_program(seamvol::platform::host_platform(argc, argv));
}
