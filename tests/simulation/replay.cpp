// Runs the simulation on every input of a stored corpus and on a fixed set of
// made-up ones, always the same: the fuzz target's findings, kept for the
// test suite. Prints each run that broke a promise; fails if any did.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "simulation.hpp"

namespace {

int failures = 0;

void check(const std::vector<std::uint8_t>& input, const std::string& name) {
  const std::string broken = seamvol::simulation::check_run(input.data(), input.size());
  if (broken.empty()) return;
  ++failures;
  std::printf("%s: %s\n", name.c_str(), broken.c_str());
}

// Inputs from a fixed generator, so that every run of the suite checks the
// same cases beyond the corpus.
void check_made_up(int count) {
  std::uint64_t state = 0x5eab01;
  for (int run = 0; run < count; ++run) {
    // Long enough, some of them, for the choices made last.
    std::vector<std::uint8_t> input(64 + 32 * (run % 4));
    for (std::uint8_t& byte : input) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      byte = static_cast<std::uint8_t>(state >> 56);
    }
    check(input, "made-up input " + std::to_string(run));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::printf("usage: seamvol_simulation_replay CORPUS-DIRECTORY MADE-UP-COUNT\n");
    return 2;
  }
  int corpus_size = 0;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> input((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    check(input, entry.path().filename().string());
    ++corpus_size;
  }
  check_made_up(std::stoi(argv[2]));
  std::printf("%d stored and %s made-up runs, %d broke a promise\n", corpus_size, argv[2],
              failures);
  return failures == 0 ? 0 : 1;
}
