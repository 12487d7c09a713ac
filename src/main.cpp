#include "failure/program.hpp"
#include "platform/platform.hpp"

int main(int argc, char** argv) {
  const auto platform = seamvol::platform::make_host_platform(argc, argv);
  return seamvol::run_program(*platform);
}
