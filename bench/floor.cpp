// The least a join can cost at seamvol's transfer unit: for each part, the
// part's length asked before every chunk (as seamvol must ask it), one read of
// at most 16384 bytes and one write per chunk at tracked positions, the first
// 32 bytes of every later part skipped. No checks, no messages: a yardstick.
//
//   seamvol_floor OUT PART1 PART2 ...

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: seamvol_floor OUT PART1 [PART2 ...]\n", stderr);
    return 2;
  }
  const int out = ::open(argv[1], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) return 1;
  static std::array<char, 16384> chunk;
  off_t written = 0;
  for (int i = 2; i < argc; ++i) {
    const int in = ::open(argv[i], O_RDONLY | O_CLOEXEC);
    if (in < 0) return 1;
    off_t position = i == 2 ? 0 : 32;
    for (;;) {
      const off_t length = ::lseek(in, 0, SEEK_END);
      if (length < 0) return 1;
      if (length <= position) break;
      const ssize_t got = ::pread(in, chunk.data(), chunk.size(), position);
      if (got <= 0) break;
      position += got;
      if (::pwrite(out, chunk.data(), static_cast<size_t>(got), written) != got) return 1;
      written += got;
    }
    ::close(in);
  }
  return ::close(out) == 0 ? 0 : 1;
}
