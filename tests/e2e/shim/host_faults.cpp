// Makes the host misbehave for the end-to-end tests, loaded into the program
// with LD_PRELOAD. SEAMVOL_FAULTS says how:
//   interrupt       every call below fails once with EINTR before it is let through
//   listing_io      reading a directory listing fails with EIO
//   listing_gone    the listing numbered SEAMVOL_FAULTS_AT (counted from 1) finds
//                   its directory gone (ENOENT)
//   read_io         the read numbered SEAMVOL_FAULTS_AT fails with EIO
//   term_at_write   the write numbered SEAMVOL_FAULTS_AT is met by SIGTERM first
//   no_memory       every allocation fails once the program's main has begun
// SEAMVOL_FAULTS_REPORT names a file that receives, at exit, one line per
// function with the number of faults it was given, so a test can tell that
// the faults really happened.

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum Function {
  f_lseek,
  f_stat,
  f_lstat,
  f_fstat,
  f_unlink,
  f_getcwd,
  f_opendir,
  f_readdir,
  f_fchmod,
  f_pread,
  f_pwrite,
  f_tcgetattr,
  f_tcsetattr,
  f_tcflush,
  f_fcntl,
  f_malloc,
  function_count
};

const char* const names[function_count] = {
    "lseek",  "stat",  "lstat",  "fstat",     "unlink",    "getcwd",  "opendir", "readdir",
    "fchmod", "pread", "pwrite", "tcgetattr", "tcsetattr", "tcflush", "fcntl",   "malloc"};

int faults_given[function_count];
bool interrupted_last[function_count];

bool mode_is(const char* mode) {
  const char* faults = std::getenv("SEAMVOL_FAULTS");
  return faults != nullptr && std::strcmp(faults, mode) == 0;
}

// In the interrupting mode every other call of a function is interrupted:
// the first try fails, the retry goes through.
bool interrupt(Function function) {
  if (!mode_is("interrupt")) return false;
  interrupted_last[function] = !interrupted_last[function];
  if (!interrupted_last[function]) return false;
  ++faults_given[function];
  errno = EINTR;
  return true;
}

// Whether this is the call numbered SEAMVOL_FAULTS_AT of its kind in the mode.
bool is_numbered_call(const char* mode, int& calls) {
  if (!mode_is(mode)) return false;
  const char* at = std::getenv("SEAMVOL_FAULTS_AT");
  return at != nullptr && ++calls == std::atoi(at);
}

bool in_main = false;

template <typename Pointer>
Pointer next(const char* name) {
  return reinterpret_cast<Pointer>(dlsym(RTLD_NEXT, name));
}

struct Report {
  ~Report() {
    const char* path = std::getenv("SEAMVOL_FAULTS_REPORT");
    if (path == nullptr) return;
    FILE* out = std::fopen(path, "w");
    if (out == nullptr) return;
    for (int i = 0; i < function_count; ++i)
      std::fprintf(out, "%s %d\n", names[i], faults_given[i]);
    std::fclose(out);
  }
} report;

}  // namespace

extern "C" {

off_t lseek(int fd, off_t offset, int whence) {
  if (interrupt(f_lseek)) return -1;
  return next<off_t (*)(int, off_t, int)>("lseek")(fd, offset, whence);
}

int stat(const char* path, struct stat* st) {
  if (interrupt(f_stat)) return -1;
  return next<int (*)(const char*, struct stat*)>("stat")(path, st);
}

int lstat(const char* path, struct stat* st) {
  if (interrupt(f_lstat)) return -1;
  return next<int (*)(const char*, struct stat*)>("lstat")(path, st);
}

int fstat(int fd, struct stat* st) {
  if (interrupt(f_fstat)) return -1;
  return next<int (*)(int, struct stat*)>("fstat")(fd, st);
}

int unlink(const char* path) {
  if (interrupt(f_unlink)) return -1;
  return next<int (*)(const char*)>("unlink")(path);
}

char* getcwd(char* buffer, size_t size) {
  if (interrupt(f_getcwd)) return nullptr;
  return next<char* (*)(char*, size_t)>("getcwd")(buffer, size);
}

DIR* opendir(const char* path) {
  if (interrupt(f_opendir)) return nullptr;
  static int listings = 0;
  if (is_numbered_call("listing_gone", listings)) {
    ++faults_given[f_opendir];
    errno = ENOENT;
    return nullptr;
  }
  return next<DIR* (*)(const char*)>("opendir")(path);
}

struct dirent* readdir(DIR* listing) {
  if (mode_is("listing_io")) {
    ++faults_given[f_readdir];
    errno = EIO;
    return nullptr;
  }
  if (interrupt(f_readdir)) return nullptr;
  return next<struct dirent* (*)(DIR*)>("readdir")(listing);
}

int fchmod(int fd, mode_t mode) {
  if (interrupt(f_fchmod)) return -1;
  return next<int (*)(int, mode_t)>("fchmod")(fd, mode);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  if (interrupt(f_pread)) return -1;
  static int reads = 0;
  if (is_numbered_call("read_io", reads)) {
    ++faults_given[f_pread];
    errno = EIO;
    return -1;
  }
  return next<ssize_t (*)(int, void*, size_t, off_t)>("pread")(fd, buffer, count, offset);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  if (interrupt(f_pwrite)) return -1;
  static int writes = 0;
  if (is_numbered_call("term_at_write", writes)) {
    ++faults_given[f_pwrite];
    std::raise(SIGTERM);
  }
  return next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, buffer, count, offset);
}

int tcgetattr(int fd, struct termios* settings) {
  if (interrupt(f_tcgetattr)) return -1;
  return next<int (*)(int, struct termios*)>("tcgetattr")(fd, settings);
}

int tcsetattr(int fd, int when, const struct termios* settings) {
  if (interrupt(f_tcsetattr)) return -1;
  return next<int (*)(int, int, const struct termios*)>("tcsetattr")(fd, when, settings);
}

int tcflush(int fd, int queue) {
  if (interrupt(f_tcflush)) return -1;
  return next<int (*)(int, int)>("tcflush")(fd, queue);
}

int fcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  if (interrupt(f_fcntl)) return -1;
  return next<int (*)(int, int, void*)>("fcntl")(fd, command, argument);
}

// glibc's own allocator, which the one below stands in front of.
void* __libc_malloc(size_t size);

void* malloc(size_t size) {
  if (in_main && mode_is("no_memory")) {
    ++faults_given[f_malloc];
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}

// Marks the start of the program's main, so that what the C and C++ run
// times set up before it still gets its memory.
using Main = int (*)(int, char**, char**);
Main program_main = nullptr;

int main_that_is_marked(int argc, char** argv, char** environment) {
  in_main = true;
  const int status = program_main(argc, argv, environment);
  in_main = false;
  return status;
}

int __libc_start_main(Main main, int argc, char** argv, void (*init)(), void (*fini)(),
                      void (*rtld_fini)(), void* stack_end) {
  program_main = main;
  using Start = int (*)(Main, int, char**, void (*)(), void (*)(), void (*)(), void*);
  return next<Start>("__libc_start_main")(main_that_is_marked, argc, argv, init, fini, rtld_fini,
                                          stack_end);
}

}  // extern "C"
