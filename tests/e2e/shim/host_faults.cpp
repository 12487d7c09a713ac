// Makes the host misbehave for the end-to-end tests, loaded into the program
// with LD_PRELOAD. SEAMVOL_FAULTS says how:
//   interrupt         every call below fails once with EINTR before it is let through
//   listing_io        reading a directory listing fails with EIO
//   listing_no_memory the first allocation while a listing is read fails
//   listing_gone      the listing numbered SEAMVOL_FAULTS_AT (counted from 1) finds
//                     its directory gone (ENOENT)
//   status_error      the status of the file named SEAMVOL_FAULTS_NAME fails with the
//                     errno numbered SEAMVOL_FAULTS_ERRNO
//   folder_error      every open of a folder fails with the errno numbered
//                     SEAMVOL_FAULTS_ERRNO
//   read_io           the read numbered SEAMVOL_FAULTS_AT fails with EIO, or with the
//                     errno numbered SEAMVOL_FAULTS_ERRNO when that is given
//   cut_at_read       before the read numbered SEAMVOL_FAULTS_AT, its file is cut to
//                     SEAMVOL_FAULTS_SIZE bytes
//   term_at_write     the write numbered SEAMVOL_FAULTS_AT is met by SIGTERM first
//   signal_at_write   the write numbered SEAMVOL_FAULTS_AT is met by the signal
//                     numbered SEAMVOL_FAULTS_SIGNAL first
//   signal_twice      as signal_at_write, and the same signal comes again at the
//                     next status query of an open file (the handler's first call)
//   no_locks          the file system keeps no locks: flock fails with ENOLCK
//   stop_at_write     before the write numbered SEAMVOL_FAULTS_AT the program stops
//                     itself (SIGSTOP) until it is continued
//   stop_at_read      before its first read of the file named SEAMVOL_FAULTS_NAME the
//                     program stops itself (SIGSTOP) until it is continued, as a read
//                     that waits for a slow medium
//   link_at_create    right after the creation numbered SEAMVOL_FAULTS_AT of the file
//                     named SEAMVOL_FAULTS_NAME, a link to SEAMVOL_FAULTS_TARGET
//                     takes its place
//   content_at_delete right before the program deletes the file named
//                     SEAMVOL_FAULTS_NAME (its move aside, or its unlink), the file
//                     SEAMVOL_FAULTS_SOURCE is renamed over it, as an editor saves
//   taken_at_move_back as content_at_delete, and right before the file moved
//                     aside is moved back, a file of SEAMVOL_FAULTS_SIZE bytes "x"
//                     is put at its name
//   file_at_delete    right after the file named SEAMVOL_FAULTS_NAME is deleted, a
//                     file of SEAMVOL_FAULTS_SIZE bytes "x" is put in its place
//   create_unsupported every creation fails with ENOSYS, as on a read-only medium
//                     whose driver makes no files (fuseiso); an unnamed one with
//                     EOPNOTSUPP, as FUSE answers
//   key_read_io       every read of the standard input fails with EIO
//   type_at_prompt    right after the key pause's prompt is written, the bytes of
//                     SEAMVOL_FAULTS_TYPED are typed into the terminal whose far end is
//                     the descriptor numbered SEAMVOL_FAULTS_TERMINAL, as a person
//                     types during the pause, before the key is waited for
//   close_io          the close numbered SEAMVOL_FAULTS_AT releases its descriptor but
//                     reports EIO, as a network file system may
//   no_memory         every allocation fails once the program's main has begun
//   folder_swap_at    right before the file call numbered SEAMVOL_FAULTS_AT (every call
//                     on a file, a folder or a descriptor below counts), the folder
//                     SEAMVOL_FAULTS_NAME is renamed to NAME.real and a link to
//                     SEAMVOL_FAULTS_TARGET put in its place
//   saved_over_at     right before the file call numbered SEAMVOL_FAULTS_AT, the file
//                     SEAMVOL_FAULTS_SOURCE is renamed over SEAMVOL_FAULTS_NAME, as an
//                     editor or a downloader saves
//   stop_at           right before the file call numbered SEAMVOL_FAULTS_AT the
//                     program stops itself (SIGSTOP) until it is continued
//   signal_at         right before the file call numbered SEAMVOL_FAULTS_AT the
//                     signal numbered SEAMVOL_FAULTS_SIGNAL is sent to the program
//   aside_delete_io   the deletion of a file the program moved aside (".seamvol-")
//                     fails with EIO, and right before it a file of
//                     SEAMVOL_FAULTS_SIZE bytes "x" is put at SEAMVOL_FAULTS_NAME, so
//                     that the move back finds the name taken
//   call_error        the call numbered SEAMVOL_FAULTS_AT (counted from 1) of the kind
//                     SEAMVOL_FAULTS_CALL on the file named SEAMVOL_FAULTS_NAME fails
//                     with the errno numbered SEAMVOL_FAULTS_ERRNO: "read" counts the
//                     reads of that file, "close" the closes of its descriptors, "open"
//                     the opens of its name that create nothing, and "write" the writes
//                     made from that file's first read on, which go to the joined file
// SEAMVOL_FAULTS_NO_UNNAMED=1, in any mode, makes the file system one without
// unnamed files: a creation with O_TMPFILE fails with EOPNOTSUPP, or with the
// errno numbered SEAMVOL_FAULTS_UNNAMED_ERRNO when that is given (EISDIR is a
// kernel older than unnamed files, EINVAL a driver that refuses the flag).
// SEAMVOL_FAULTS_NO_PROC=1, in any mode, makes the system one without /proc: a
// link made from a name below /proc fails with ENOENT, or with the errno
// numbered SEAMVOL_FAULTS_PROC_ERRNO when that is given.
// SEAMVOL_FAULTS_FILE_SYSTEM, in any mode, is the type (a decimal number)
// that fstatfs answers for every file system, and SEAMVOL_FAULTS_FOLDER_FLAGS
// the flags that FS_IOC_GETFLAGS answers for every folder ("none": ENOTTY, a
// file system that keeps no such flags); the modes
// file_system_error and folder_flags_error make the one or the other fail
// with the errno numbered SEAMVOL_FAULTS_ERRNO.
// SEAMVOL_FAULTS_REPORT names a file that receives, at exit, one line per
// function with the number of faults it was given, so a test can tell that
// the faults really happened.

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace {

enum Function {
  f_lseek,
  f_fstatat,
  f_fstat,
  f_unlinkat,
  f_getcwd,
  f_getdents64,
  f_fchmod,
  f_pread,
  f_pwrite,
  f_tcgetattr,
  f_tcsetattr,
  f_tcflush,
  f_fcntl,
  f_isatty,
  f_openat,
  f_flock,
  f_close,
  f_read,
  f_malloc,
  f_rename,
  f_write,
  f_fstatfs,
  f_ioctl,
  function_count
};

const char* const names[function_count] = {
    "lseek",  "fstatat",   "fstat",     "unlinkat", "getcwd", "getdents64", "fchmod", "pread",
    "pwrite", "tcgetattr", "tcsetattr", "tcflush",  "fcntl",  "isatty",     "openat", "flock",
    "close",  "read",      "malloc",    "rename",   "write",  "fstatfs",    "ioctl"};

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

// Whether the path's last component is SEAMVOL_FAULTS_NAME.
bool names_the_target(const char* path) {
  const char* name = std::getenv("SEAMVOL_FAULTS_NAME");
  if (name == nullptr || path == nullptr) return false;
  const char* slash = std::strrchr(path, '/');
  return std::strcmp(slash == nullptr ? path : slash + 1, name) == 0;
}

long number_from(const char* variable) {
  const char* value = std::getenv(variable);
  return value == nullptr ? 0 : std::atol(value);
}

// Whether this call of the kind fails in call_error, its errno set: counted
// only over the calls that concern the named file.
bool call_fails(const char* kind, bool concerns_the_target) {
  static int calls = 0;
  const char* call = std::getenv("SEAMVOL_FAULTS_CALL");
  if (!mode_is("call_error") || call == nullptr || std::strcmp(call, kind) != 0 ||
      !concerns_the_target || ++calls != number_from("SEAMVOL_FAULTS_AT")) {
    return false;
  }
  errno = static_cast<int>(number_from("SEAMVOL_FAULTS_ERRNO"));
  return true;
}

bool target_read = false;

bool in_main = false;

template <typename Pointer>
Pointer next(const char* name) {
  return reinterpret_cast<Pointer>(dlsym(RTLD_NEXT, name));
}

void write_report() {
  const char* path = std::getenv("SEAMVOL_FAULTS_REPORT");
  if (path == nullptr) return;
  FILE* out = std::fopen(path, "w");
  if (out == nullptr) return;
  for (int i = 0; i < function_count; ++i) std::fprintf(out, "%s %d\n", names[i], faults_given[i]);
  std::fclose(out);
}

struct Report {
  ~Report() { write_report(); }
} report;

// A signal that ends the process leaves no time for the report at exit.
void raise_reported(int signal_number) {
  write_report();
  std::raise(signal_number);
}

}  // namespace

// Whether the path is the name the program moves a file to before deleting it.
bool is_aside(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return std::strncmp(slash == nullptr ? path : slash + 1, ".seamvol-", 9) == 0;
}

// Renames SEAMVOL_FAULTS_SOURCE over the target, once: another program saving
// a file of content at the name the program is about to delete.
void put_content_at_the_target(int folder) {
  static bool put = false;
  if (std::exchange(put, true)) return;
  ++faults_given[f_rename];
  const char* source = std::getenv("SEAMVOL_FAULTS_SOURCE");
  if (source == nullptr ||
      ::renameat(AT_FDCWD, source, folder, std::getenv("SEAMVOL_FAULTS_NAME")) != 0) {
    std::abort();
  }
}

// What another program does between two calls of this one, in the modes that
// name the window by its file call: the call numbered SEAMVOL_FAULTS_AT.
void outside_before_file_call() {
  static int calls = 0;
  if (!in_main) return;
  const bool swap = mode_is("folder_swap_at");
  const bool stop = mode_is("stop_at");
  const bool signal = mode_is("signal_at");
  if (!swap && !stop && !signal && !mode_is("saved_over_at")) return;
  if (++calls != number_from("SEAMVOL_FAULTS_AT")) return;
  ++faults_given[f_rename];
  if (stop || signal) {
    // Sent to the process itself, it is pending at once: held back, it acts when let through.
    const int sent = stop ? SIGSTOP : static_cast<int>(number_from("SEAMVOL_FAULTS_SIGNAL"));
    if (signal) write_report();
    ::kill(::getpid(), sent);
    return;
  }
  const std::string name = std::getenv("SEAMVOL_FAULTS_NAME");
  if (swap) {
    if (::rename(name.c_str(), (name + ".real").c_str()) != 0 ||
        ::symlink(std::getenv("SEAMVOL_FAULTS_TARGET"), name.c_str()) != 0) {
      std::abort();
    }
  } else if (::rename(std::getenv("SEAMVOL_FAULTS_SOURCE"), name.c_str()) != 0) {
    std::abort();
  }
}

// Right after the program made the file at the name: in link_at_create, a link
// takes its place.
void after_creation(int folder, const char* path) {
  static int creations = 0;
  if (!names_the_target(path) || !is_numbered_call("link_at_create", creations)) return;
  ++faults_given[f_openat];
  next<int (*)(int, const char*, int)>("unlinkat")(folder, path, 0);
  const char* target = std::getenv("SEAMVOL_FAULTS_TARGET");
  if (target != nullptr && ::symlinkat(target, folder, path) != 0) std::abort();
}

// Puts a file of SEAMVOL_FAULTS_SIZE bytes "x" at SEAMVOL_FAULTS_NAME in the folder.
void put_file_at_the_target(int folder) {
  const int fd = next<int (*)(int, const char*, int, ...)>("openat")(
      folder, std::getenv("SEAMVOL_FAULTS_NAME"), O_WRONLY | O_CREAT | O_EXCL, 0644);
  for (long left = number_from("SEAMVOL_FAULTS_SIZE"); fd >= 0 && left > 0; --left) {
    if (::write(fd, "x", 1) != 1) break;
  }
  if (fd >= 0) ::close(fd);
}

extern "C" {

// The program names a file it made unnamed; a creation at the name, as an
// exclusive open is.
int linkat(int from_directory, const char* from, int to_directory, const char* to, int flags) {
  outside_before_file_call();
  if (number_from("SEAMVOL_FAULTS_NO_PROC") == 1 && std::strncmp(from, "/proc/", 6) == 0) {
    ++faults_given[f_openat];
    const long error = number_from("SEAMVOL_FAULTS_PROC_ERRNO");
    errno = error > 0 ? static_cast<int>(error) : ENOENT;
    return -1;
  }
  const int result = next<int (*)(int, const char*, int, const char*, int)>("linkat")(
      from_directory, from, to_directory, to, flags);
  if (result == 0) after_creation(to_directory, to);
  return result;
}

int renameat2(int from_directory, const char* from, int to_directory, const char* to,
              unsigned int flags) {
  outside_before_file_call();
  const bool taken_at_move_back = mode_is("taken_at_move_back");
  if ((mode_is("content_at_delete") || taken_at_move_back) && names_the_target(from)) {
    put_content_at_the_target(from_directory);
  }
  if (taken_at_move_back && is_aside(from) && names_the_target(to)) {
    put_file_at_the_target(to_directory);
  }
  return next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2")(
      from_directory, from, to_directory, to, flags);
}

off_t lseek(int fd, off_t offset, int whence) {
  outside_before_file_call();
  if (interrupt(f_lseek)) return -1;
  return next<off_t (*)(int, off_t, int)>("lseek")(fd, offset, whence);
}

// The program asks what stands at a name relative to the folder it holds.
int fstatat(int folder, const char* name, struct stat* st, int flags) {
  outside_before_file_call();
  if (interrupt(f_fstatat)) return -1;
  if (mode_is("status_error") && names_the_target(name)) {
    ++faults_given[f_fstatat];
    errno = static_cast<int>(number_from("SEAMVOL_FAULTS_ERRNO"));
    return -1;
  }
  return next<int (*)(int, const char*, struct stat*, int)>("fstatat")(folder, name, st, flags);
}

// The file system's type, and the folder's flags, as the test makes them.
int fstatfs(int fd, struct statfs* answer) {
  if (interrupt(f_fstatfs)) return -1;
  if (mode_is("file_system_error")) {
    ++faults_given[f_fstatfs];
    errno = static_cast<int>(number_from("SEAMVOL_FAULTS_ERRNO"));
    return -1;
  }
  const int result = next<int (*)(int, struct statfs*)>("fstatfs")(fd, answer);
  if (result == 0 && std::getenv("SEAMVOL_FAULTS_FILE_SYSTEM") != nullptr) {
    answer->f_type = number_from("SEAMVOL_FAULTS_FILE_SYSTEM");
  }
  return result;
}

int ioctl(int fd, unsigned long request, ...) {
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  if (request == FS_IOC_GETFLAGS) {
    if (interrupt(f_ioctl)) return -1;
    if (mode_is("folder_flags_error")) {
      ++faults_given[f_ioctl];
      errno = static_cast<int>(number_from("SEAMVOL_FAULTS_ERRNO"));
      return -1;
    }
    const char* flags = std::getenv("SEAMVOL_FAULTS_FOLDER_FLAGS");
    if (flags != nullptr && std::strcmp(flags, "none") == 0) {
      errno = ENOTTY;
      return -1;
    }
    if (flags != nullptr) {
      *static_cast<int*>(argument) = static_cast<int>(number_from("SEAMVOL_FAULTS_FOLDER_FLAGS"));
      return 0;
    }
  }
  return next<int (*)(int, unsigned long, void*)>("ioctl")(fd, request, argument);
}

bool second_signal_due = false;

int fstat(int fd, struct stat* st) {
  outside_before_file_call();
  if (interrupt(f_fstat)) return -1;
  if (second_signal_due) {
    second_signal_due = false;
    ++faults_given[f_fstat];
    raise_reported(static_cast<int>(number_from("SEAMVOL_FAULTS_SIGNAL")));
  }
  return next<int (*)(int, struct stat*)>("fstat")(fd, st);
}

int unlinkat(int folder, const char* path, int flags) {
  outside_before_file_call();
  if (interrupt(f_unlinkat)) return -1;
  if (mode_is("content_at_delete") && names_the_target(path)) put_content_at_the_target(folder);
  if (mode_is("aside_delete_io") && is_aside(path)) {
    ++faults_given[f_unlinkat];
    put_file_at_the_target(folder);
    errno = EIO;
    return -1;
  }
  const int result = next<int (*)(int, const char*, int)>("unlinkat")(folder, path, flags);
  // The program deletes the file it checked under a name of its own, in the
  // same folder, to which it moved it first.
  if (result == 0 && mode_is("file_at_delete") && (names_the_target(path) || is_aside(path))) {
    ++faults_given[f_unlinkat];
    put_file_at_the_target(folder);
  }
  return result;
}

// The opens and creations of the program, relative to the folder it holds; a
// creation is an open with O_CREAT, with the mode it gives.
int openat(int folder, const char* path, int flags, ...) {
  mode_t mode = 0;
  const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
  if ((flags & O_CREAT) != 0 || unnamed) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  outside_before_file_call();
  if (!unnamed && (flags & O_DIRECTORY) != 0 && mode_is("folder_error")) {
    ++faults_given[f_openat];
    errno = static_cast<int>(number_from("SEAMVOL_FAULTS_ERRNO"));
    return -1;
  }
  const bool creates = (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
  if (!creates && !unnamed && (flags & O_DIRECTORY) == 0 &&
      call_fails("open", names_the_target(path))) {
    ++faults_given[f_openat];
    return -1;
  }
  if ((creates || unnamed) && mode_is("create_unsupported")) {
    ++faults_given[f_openat];
    errno = unnamed ? EOPNOTSUPP : ENOSYS;
    return -1;
  }
  if (unnamed && number_from("SEAMVOL_FAULTS_NO_UNNAMED") == 1) {
    ++faults_given[f_openat];
    const long error = number_from("SEAMVOL_FAULTS_UNNAMED_ERRNO");
    errno = error > 0 ? static_cast<int>(error) : EOPNOTSUPP;
    return -1;
  }
  const int fd = next<int (*)(int, const char*, int, ...)>("openat")(folder, path, flags, mode);
  if (fd >= 0 && creates) after_creation(folder, path);
  return fd;
}

char* getcwd(char* buffer, size_t size) {
  if (interrupt(f_getcwd)) return nullptr;
  return next<char* (*)(char*, size_t)>("getcwd")(buffer, size);
}

// A listing begins with the first read of its directory and ends with the
// read that finds nothing more.
bool listing_under_way = false;
bool listing_allocation_failed = false;

ssize_t getdents64(int fd, void* buffer, size_t size) {
  outside_before_file_call();
  static int listings = 0;
  if (mode_is("listing_io")) {
    ++faults_given[f_getdents64];
    errno = EIO;
    return -1;
  }
  if (interrupt(f_getdents64)) return -1;
  if (!listing_under_way) {
    listing_under_way = true;
    if (is_numbered_call("listing_gone", listings)) {
      ++faults_given[f_getdents64];
      listing_under_way = false;
      errno = ENOENT;
      return -1;
    }
  }
  const ssize_t got = next<ssize_t (*)(int, void*, size_t)>("getdents64")(fd, buffer, size);
  if (got <= 0) listing_under_way = false;
  return got;
}

int fchmod(int fd, mode_t mode) {
  outside_before_file_call();
  if (interrupt(f_fchmod)) return -1;
  return next<int (*)(int, mode_t)>("fchmod")(fd, mode);
}

// Whether the open descriptor is of the file named SEAMVOL_FAULTS_NAME.
bool reads_the_target(int fd) {
  char path[4096] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t size = ::readlink(link.c_str(), path, sizeof path - 1);
  return size > 0 && names_the_target(path);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  outside_before_file_call();
  if (interrupt(f_pread)) return -1;
  if (mode_is("call_error") && reads_the_target(fd)) {
    target_read = true;
    if (call_fails("read", true)) {
      ++faults_given[f_pread];
      return -1;
    }
  }
  static bool stopped = false;
  if (mode_is("stop_at_read") && !stopped && reads_the_target(fd)) {
    stopped = true;
    ++faults_given[f_pread];
    std::raise(SIGSTOP);
  }
  static int reads = 0;
  static int cut_reads = 0;
  if (is_numbered_call("cut_at_read", cut_reads)) {
    ++faults_given[f_pread];
    if (::ftruncate(fd, static_cast<off_t>(number_from("SEAMVOL_FAULTS_SIZE"))) != 0) std::abort();
  }
  if (is_numbered_call("read_io", reads)) {
    ++faults_given[f_pread];
    const long error = number_from("SEAMVOL_FAULTS_ERRNO");
    errno = error == 0 ? EIO : static_cast<int>(error);
    return -1;
  }
  return next<ssize_t (*)(int, void*, size_t, off_t)>("pread")(fd, buffer, count, offset);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  outside_before_file_call();
  if (interrupt(f_pwrite)) return -1;
  if (call_fails("write", target_read)) {
    ++faults_given[f_pwrite];
    return -1;
  }
  static int writes = 0;
  static int stopping_writes = 0;
  if (is_numbered_call("term_at_write", writes)) {
    ++faults_given[f_pwrite];
    std::raise(SIGTERM);
  }
  static int signalled_writes = 0;
  const bool twice = mode_is("signal_twice");
  if (is_numbered_call(twice ? "signal_twice" : "signal_at_write", signalled_writes)) {
    ++faults_given[f_pwrite];
    second_signal_due = twice;
    raise_reported(static_cast<int>(number_from("SEAMVOL_FAULTS_SIGNAL")));
  }
  if (is_numbered_call("stop_at_write", stopping_writes)) {
    ++faults_given[f_pwrite];
    std::raise(SIGSTOP);
  }
  return next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, buffer, count, offset);
}

int tcgetattr(int fd, struct termios* settings) {
  if (interrupt(f_tcgetattr)) return -1;
  return next<int (*)(int, struct termios*)>("tcgetattr")(fd, settings);
}

ssize_t read(int fd, void* buffer, size_t count) {
  if (fd == STDIN_FILENO && mode_is("key_read_io")) {
    ++faults_given[f_read];
    errno = EIO;
    return -1;
  }
  return next<ssize_t (*)(int, void*, size_t)>("read")(fd, buffer, count);
}

ssize_t write(int fd, const void* buffer, size_t count) {
  const auto real_write = next<ssize_t (*)(int, const void*, size_t)>("write");
  const ssize_t result = real_write(fd, buffer, count);
  constexpr char prompt[] = "Hit any key";
  if (fd == STDOUT_FILENO && mode_is("type_at_prompt") &&
      memmem(buffer, count, prompt, sizeof prompt - 1) != nullptr) {
    const char* typed = std::getenv("SEAMVOL_FAULTS_TYPED");
    const int terminal = static_cast<int>(number_from("SEAMVOL_FAULTS_TERMINAL"));
    const std::size_t length = typed == nullptr ? 0 : std::strlen(typed);
    if (length > 0 && real_write(terminal, typed, length) == static_cast<ssize_t>(length)) {
      ++faults_given[f_write];
    }
  }
  return result;
}

int close(int fd) {
  outside_before_file_call();
  static int closes = 0;
  if (mode_is("call_error") && reads_the_target(fd) && call_fails("close", true)) {
    ++faults_given[f_close];
    const int saved = errno;
    next<int (*)(int)>("close")(fd);
    errno = saved;
    return -1;
  }
  const int result = next<int (*)(int)>("close")(fd);
  if (result == 0 && is_numbered_call("close_io", closes)) {
    ++faults_given[f_close];
    errno = EIO;
    return -1;
  }
  return result;
}

int flock(int fd, int operation) {
  outside_before_file_call();
  if (mode_is("no_locks")) {
    ++faults_given[f_flock];
    errno = ENOLCK;
    return -1;
  }
  return next<int (*)(int, int)>("flock")(fd, operation);
}

// glibc's own asks the terminal through a call of its own, which gives 0
// with EINTR when a signal interrupts it.
int isatty(int fd) {
  if (interrupt(f_isatty)) return 0;
  return next<int (*)(int)>("isatty")(fd);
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
  const bool in_listing =
      listing_under_way && !listing_allocation_failed && mode_is("listing_no_memory");
  if (in_listing) listing_allocation_failed = true;
  if (in_listing || (in_main && mode_is("no_memory"))) {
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
