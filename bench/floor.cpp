// The least a join can cost at seamvol's transfer unit: for each part, the
// part's length asked before every chunk (as seamvol must ask it), one read of
// at most 16384 bytes and one write per chunk at tracked positions, the first
// 32 bytes of every later part skipped. No checks, no messages: a yardstick.
// With --room it also sets aside, as seamvol does, the room each part of a
// chunk or more will add before copying it, and gives back what is left past
// the end at the close.
// With --probe it first probes the output the DOS way, as seamvol must and
// with nothing seamvol checks: a look at the name, a listing of its folder
// for another spelling, the file created and locked, moved aside to a name of
// its own and deleted there; then it creates it again for the join.
//
//   seamvol_floor [--room | --probe] OUT PART1 PART2 ...

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string_view>

namespace {

// The probe's steps, each once; what they answer is not looked at.
bool probe(const char* name) {
  const int folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  struct stat st {};
  static_cast<void>(::fstatat(folder, name, &st, 0));
  alignas(8) static std::array<char, 8192> listing;
  while (::getdents64(folder, listing.data(), listing.size()) > 0) {
  }
  const int made = ::openat(folder, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (made < 0) return false;
  static_cast<void>(::flock(made, LOCK_EX | LOCK_NB));
  const bool deleted = ::renameat2(folder, name, folder, ".floor-aside", RENAME_NOREPLACE) == 0 &&
                       ::unlinkat(folder, ".floor-aside", 0) == 0;
  return (::close(made) == 0) & deleted;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view option = argc > 1 ? argv[1] : "";
  const bool room = option == "--room";
  const int first = room || option == "--probe" ? 2 : 1;
  if (argc < first + 2) {
    std::fputs("usage: seamvol_floor [--room | --probe] OUT PART1 [PART2 ...]\n", stderr);
    return 2;
  }
  if (option == "--probe" && !probe(argv[first])) return 1;
  const int out = ::open(argv[first], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) return 1;
  static std::array<char, 16384> chunk;
  off_t written = 0;
  bool reserved = false;
  for (int i = first + 1; i < argc; ++i) {
    const int in = ::open(argv[i], O_RDONLY | O_CLOEXEC);
    if (in < 0) return 1;
    off_t position = i == first + 1 ? 0 : 32;
    if (room) {
      const off_t adds = ::lseek(in, 0, SEEK_END) - position;
      if (adds >= static_cast<off_t>(chunk.size())) {
        reserved = ::fallocate(out, FALLOC_FL_KEEP_SIZE, 0, written + adds) == 0 || reserved;
      }
    }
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
  if (reserved && ::ftruncate(out, written) != 0) return 1;
  return ::close(out) == 0 ? 0 : 1;
}
