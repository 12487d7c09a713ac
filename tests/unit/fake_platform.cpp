/*
 * Keeps a whole host in memory, so that a test can watch what a run asks of its platform and
 * disturb it at a chosen moment. A typical call turns the path it was given into the place its
 * folder has now, logs itself, and counts itself through next(), which gives back the injection
 * aimed at that very call. The injection then replaces the result, shortens it, or changes the
 * file once the result is taken. Handles store a path and not a file, so the path in handles_ must
 * have its entry in files for as long as the handle is used. Injections go by counts that run from
 * the first call, so they must be in place before the call they aim at.
 */
#include "fake_platform.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>

namespace seamvol::testing {

namespace {

// The switch has no default, so a compiler can point out an Access added later. Read-only leaves
// the switch for the last return, which also gives the function a value on every path.
const char* access_name(Access access) {
  switch (access) {
    case Access::read_write:
      return "rw";
    case Access::write_only:
      return "wo";
    case Access::read_only:
      break;
  }
  return "ro";
}

// "/WORK/A" gives "/WORK", while "/A" gives the empty string, which directory_is_there() and
// child() both take for the root.
std::string parent_of(const std::string& path) {
  return path.substr(0, path.find_last_of('/'));
}

// The name of a path in the working directory, or the path itself.
std::string name_of(const std::string& path) {
  // The directory ends in a slash, so "/WORK/DEMO.KRZ" becomes "DEMO.KRZ", but the folder "/WORK"
  // itself keeps its whole path, in the log and as the target of an injection.
  const std::string directory = FakePlatform::directory;
  return path.starts_with(directory) ? path.substr(directory.size()) : path;
}

}  // namespace

void FakePlatform::note(std::string line) {
  // The copy has to come first, since the move below leaves the line with no content to rely on.
  if (signals_held_back > 0) held_back_log.push_back(line);
  log.push_back(std::move(line));
}

// The count of bytes matters to reads and writes only: with disk_full and 100, a write of 512
// bytes stores the first 100 and then reports the fault. With the default of 0 nothing is moved.
void FakePlatform::fail(Call call, const std::string& target, Fault fault, int occurrence,
                        std::size_t transferred) {
  injections_.push_back({call, target, occurrence, fault, transferred, {}, {}, false, {}});
}

// Having no fault is what sets this apart from fail(): write_at() takes a short count without a
// fault as the sign that the disk is full.
void FakePlatform::cut_short(Call call, const std::string& target, std::size_t transferred,
                             int occurrence) {
  injections_.push_back({call, target, occurrence, Fault::none, transferred, {}, {}, false, {}});
}

void FakePlatform::report_size(const std::string& target, std::int64_t size, int occurrence) {
  injections_.push_back({Call::length, target, occurrence, Fault::none, {}, size, {}, false, {}});
}

// Only the status of an open handle reads this size; a status by path still gives the real length.
void FakePlatform::report_open_size(const std::string& target, std::int64_t size, int occurrence) {
  injections_.push_back(
      {Call::status_of_open, target, occurrence, Fault::none, {}, size, {}, false, {}});
}

// Takes effect on length, read and close, the calls that run apply_growth(). Aimed at another kind
// of call, it is matched there and changes nothing.
void FakePlatform::grow(Call call, const std::string& target, std::string bytes, int occurrence) {
  injections_.push_back(
      {call, target, occurrence, Fault::none, {}, {}, std::move(bytes), false, {}});
}

void FakePlatform::cut(Call call, const std::string& target, std::size_t length, int occurrence) {
  Injection injection{call, target, occurrence, Fault::none, {}, {}, {}, false, {}};
  injection.cut_to = length;
  injections_.push_back(std::move(injection));
}

// Takes effect through apply_replacement(), which a status by path and a removal run once their
// own work is done.
void FakePlatform::take_away_after(Call call, const std::string& target, int occurrence) {
  Injection injection{call, target, occurrence, Fault::none, {}, {}, {}, false, {}};
  injection.taken_away = true;
  injections_.push_back(std::move(injection));
}

// The exception leaves from next(), so the call has been counted, and logged if it logs itself
// first, but has not yet done its work.
void FakePlatform::exhaust_memory(Call call, const std::string& target, int occurrence) {
  injections_.push_back({call, target, occurrence, Fault::none, {}, {}, {}, true, {}});
}

// Counts are kept by kind and target, so this adds up the targets. Calls that failed or ran out of
// memory are included, because next() counts before it looks for an injection.
int FakePlatform::calls(Call call) const {
  int total = 0;
  for (const auto& [key, count] : counts_) {
    if (key.first == call) total += count;
  }
  return total;
}

std::optional<FakePlatform::Injection> FakePlatform::next(Call call, const std::string& path) {
  const std::string target = name_of(path);
  // Counting comes before the search, so the first call is number 1. An injection for occurrence 2
  // lets the first call pass, meets the second and can never match again, as the count only goes
  // up.
  const int count = ++counts_[{call, target}];
  for (const Injection& injection : injections_) {
    if (injection.call != call || injection.target != target || injection.occurrence != count) {
      continue;
    }
    if (injection.out_of_memory) throw std::bad_alloc();
    // The first match in the order of registration wins; a second injection for the same call,
    // target and occurrence is not reached.
    return injection;
  }
  return std::nullopt;
}

void FakePlatform::replace_after(Call call, const std::string& target, FakeFile with,
                                 int occurrence) {
  Injection injection{call, target, occurrence, Fault::none, {}, {}, {}, false, {}};
  injection.replacement = std::move(with);
  injections_.push_back(std::move(injection));
}

// Files opened without a hold are left out; holding() lists those too. The names come in the order
// of opening, because handle numbers only go up.
std::vector<std::string> FakePlatform::held() const {
  std::vector<std::string> names;
  for (const auto& [handle, file] : handles_) {
    if (file.holding == platform::Holding::held) names.push_back(name_of(file.path));
  }
  return names;
}

void FakePlatform::apply_replacement(const std::optional<Injection>& injection,
                                     const std::string& path) {
  // A file this run has open stays where it is: the in-memory host keeps no
  // file apart from its name.
  const bool open = std::any_of(handles_.begin(), handles_.end(),
                                [&](const auto& handle) { return handle.second.path == path; });
  if (!injection || open) return;
  // put() gives the newcomer a serial of its own, so its FileId differs from that of the file the
  // run looked at before.
  if (injection->replacement) put(path, *injection->replacement);
  if (injection->taken_away) files.erase(path);
}

void FakePlatform::apply_growth(const std::optional<Injection>& injection,
                                const std::string& path) {
  if (injection && !injection->growth.empty() && files.count(path) != 0) {
    FakeFile& file = files.at(path);
    file.bytes += injection->growth;
    // Growth first uses up the room set aside: 10 bytes with 100 allocated, grown by 5, still take
    // 100.
    file.allocated = std::max(file.allocated, file.bytes.size());
  }
  if (injection && injection->cut_to && files.count(path) != 0) {
    FakeFile& file = files.at(path);
    // The smaller length is taken so that a cut never lengthens: a file of 5 bytes cut to 8 stays
    // at 5. The room set aside beyond the bytes is given up as well.
    file.bytes.resize(std::min(file.bytes.size(), *injection->cut_to));
    file.allocated = file.bytes.size();
  }
}

std::vector<std::string> FakePlatform::command_words() {
  // The answer is dropped, so the call is counted and can run out of memory, but an injected fault
  // has no effect here.
  next(Call::command_words, "");
  if (!words.empty()) return words;
  return {command};
}

platform::Result<char> FakePlatform::current_drive() {
  return drive_answer;
}

platform::Result<std::vector<std::string>> FakePlatform::current_directory(char drive) {
  const auto injection = next(Call::current_directory, "");
  if (injection && injection->fault != Fault::none) return {{}, injection->fault};
  if (drive != 'C') return {{}, Fault::no_device};
  return {working_directory, Fault::none};
}

// Does not go through next(), so it is neither counted nor open to injections; the drive letter
// alone decides.
platform::Result<std::string> FakePlatform::root(char drive) {
  if (drive != 'C') return {{}, Fault::path_not_found};
  return {"/", Fault::none};
}

std::string FakePlatform::child(const std::string& directory, const std::string& name) {
  // The root already ends in a slash, and adding another would give "//A", a key that matches no
  // file stored as "/A".
  return directory == "/" ? "/" + name : directory + "/" + name;
}

platform::Result<std::vector<std::string>> FakePlatform::list(const std::string& named) {
  const std::string directory = held_folder(named);
  const auto injection = next(Call::list, directory);
  if (injection && injection->fault != Fault::none) return {{}, injection->fault};
  if (!directory_is_there(directory)) return {{}, Fault::path_not_found};
  std::vector<std::string> names;
  const std::string prefix = directory == "/" ? "/" : directory + "/";
  for (const auto& [path, file] : files) {
    // Only direct entries count: in "/WORK", the path "/WORK/A" is inside, while "/WORK/SUB/A" has
    // a further slash after the prefix and is not.
    const bool inside =
        path.starts_with(prefix) && path.find('/', prefix.size()) == std::string::npos;
    if (inside) names.push_back(path.substr(prefix.size()));
  }
  // The folders of the working directory are entries of their parents.
  std::string working;
  for (const std::string& component : working_directory) {
    // This is tested before the component is added, while working is still the parent. With the
    // components A and B, a listing of "/" gains A and a listing of "/A" gains B.
    const bool inside = (working.empty() ? "/" : working) == directory;
    working += "/" + component;
    // A folder that also has an entry in files was found by the loop above and must not be listed
    // twice.
    if (inside && files.count(working) == 0) names.push_back(component);
  }
  // The components were added after the names from the map, which alone would already be in order.
  std::sort(names.begin(), names.end());
  return {names, Fault::none};
}

std::optional<std::string> FakePlatform::resolved(const std::string& path) const {
  std::string at = path;
  // The limit ends loops. Seven links in a row still resolve, the eighth round finding that the
  // last path is no link; a longer chain counts as a loop. The path given back may have no file,
  // so callers must look it up.
  for (int step = 0; step < 8; ++step) {
    const auto found = files.find(at);
    if (found == files.end() || found->second.link_to.empty()) return at;
    at = found->second.link_to;
  }
  return std::nullopt;
}

// Handles store the path that links lead to, so this must be asked about a resolved path; a link's
// own name would not match.
bool FakePlatform::held_by_this_run(const std::string& path) const {
  return std::any_of(handles_.begin(), handles_.end(), [&](const auto& open) {
    return open.second.path == path && open.second.holding == platform::Holding::held;
  });
}

// The path must have an entry in files, or at() throws, and links are not followed here: callers
// resolve first. A device mark wins over a directory mark. The last field needs both owner bits
// where there is a mode, so 0644 passes and 0444 does not; without a mode, read_only decides.
platform::Status FakePlatform::status_of(const std::string& path) const {
  const FakeFile& file = files.at(path);
  platform::Kind kind = platform::Kind::regular;
  if (file.directory) kind = platform::Kind::directory;
  if (file.device) kind = platform::Kind::other;
  return {kind,
          file.read_only,
          file.hidden,
          static_cast<std::int64_t>(file.bytes.size()),
          platform::FileId{1, {file.serial, 0}},
          file.mode ? (*file.mode & 0600U) == 0600U : !file.read_only};
}

platform::Result<platform::Status> FakePlatform::status(const std::string& named) {
  const std::string path = in_held_folder(named);
  const auto injection = next(Call::status, path);
  if (injection && injection->fault != Fault::none) return {{}, injection->fault};
  // The status is taken before the replacement, so the run is told of the old file while another
  // one, or none, already stands at the name.
  const platform::Result<platform::Status> found = status_at(path);
  apply_replacement(injection, path);
  return found;
}

platform::Result<platform::Status> FakePlatform::status_at(const std::string& path) const {
  const std::optional<std::string> target = resolved(path);
  if (!target) return {{}, Fault::path_not_found};
  if (files.count(*target) != 0) return {status_of(*target), Fault::none};
  if (directory_is_there(*target)) {
    // A folder known only from the working directory has no FakeFile to describe it, so only its
    // kind is filled in.
    platform::Status directory_status;
    directory_status.kind = platform::Kind::directory;
    return {directory_status, Fault::none};
  }
  // The parent decides between the two faults: a missing name in "/WORK" is not_found, a name in a
  // folder that is not there is path_not_found.
  return {{}, directory_is_there(parent_of(path)) ? Fault::not_found : Fault::path_not_found};
}

// The root, the working directory and its parents are there, and so are the
// directories among the files.
bool FakePlatform::directory_is_there(const std::string& path) const {
  std::string working;
  for (const std::string& component : working_directory) {
    working += "/" + component;
    if (working == path) return true;
  }
  return path.empty() || path == "/" || (files.count(path) != 0 && files.at(path).directory);
}

platform::Result<platform::Status> FakePlatform::status(platform::Handle handle) {
  const std::string& path = open_file(handle).path;
  const auto injection = next(Call::status_of_open, path);
  if (injection && injection->fault != Fault::none) return {{}, injection->fault};
  platform::Status status = status_of(path);
  // Only the length is replaced; the kind and the id remain those of the real file.
  if (injection && injection->size) status.length = *injection->size;
  return {status, Fault::none};
}

platform::Result<platform::Handle> FakePlatform::open(const std::string& named, Access access,
                                                      platform::Links links,
                                                      platform::Holding holding) {
  const std::string path = in_held_folder(named);
  // Logged before anything can fail, so the log also shows the opens that were refused.
  note(std::string("open ") + access_name(access) + " " + name_of(path) +
       (holding == platform::Holding::held ? " held" : "") +
       (links == platform::Links::refuse ? " not-through-a-link" : ""));
  // Counted under the name that was asked for, so an injection on a link takes the link's name and
  // not that of its target.
  const auto injection = next(Call::open, path);
  if (injection && injection->fault != Fault::none) {
    return {platform::invalid_handle, injection->fault};
  }
  // This comes before the link is followed, so a link that loops or leads nowhere is also reported
  // as is_link when links are refused.
  if (files.count(path) != 0 && !files.at(path).link_to.empty() &&
      links == platform::Links::refuse) {
    return {platform::invalid_handle, Fault::is_link};
  }
  const std::optional<std::string> target = resolved(path);
  if (!target) return {platform::invalid_handle, Fault::path_not_found};
  // Like a host that lets its administrator open anything, it leaves the
  // read-only mark to the program.
  if (files.count(*target) == 0) return {platform::invalid_handle, Fault::not_found};
  // A hold only shuts out another hold: a plain open of a held file succeeds, and a file open
  // without a hold can still be opened with one.
  const bool held = files.at(*target).held_elsewhere || held_by_this_run(*target);
  if (held && holding == platform::Holding::held) {
    return {platform::invalid_handle, Fault::sharing_violation};
  }
  // Numbers are never used again, so a handle that was closed stays unknown and cannot come to
  // mean a later file.
  const std::intptr_t handle = next_handle_++;
  handles_[handle] = OpenFile{*target, access, holding};
  last_access_ = access;
  last_links_ = links;
  return {platform::Handle{handle}, Fault::none};
}

platform::Result<platform::Handle> FakePlatform::create(const std::string& named,
                                                        platform::Holding holding) {
  const std::string path = in_held_folder(named);
  note("create " + name_of(path) + (holding == platform::Holding::held ? " held" : ""));
  const auto injection = next(Call::create, path);
  if (injection && injection->fault != Fault::none) {
    return {platform::invalid_handle, injection->fault};
  }
  // The entry at the name itself counts, so a link that leads to nothing also stands in the way of
  // a new file.
  if (files.count(path) != 0) return {platform::invalid_handle, Fault::already_exists};
  if (!directory_is_there(parent_of(path))) {
    return {platform::invalid_handle, Fault::path_not_found};
  }
  FakeFile made;
  made.read_only = mask_takes_owner_write;
  // Given bits override mask_takes_owner_write. A umask of 0022 makes the mode 0644, which is
  // writable; 0222 makes it 0444, and the missing owner write bit marks the file read-only.
  if (umask) {
    made.mode = 0666U & ~*umask;
    made.read_only = (*made.mode & 0200U) == 0;
  }
  put(path, std::move(made));
  // The serial is given out inside put(), so it has to be read back from the stored file.
  created.insert(files.at(path).serial);
  const std::intptr_t handle = next_handle_++;
  // The creating handle may write even when the new file is marked read-only, as under POSIX,
  // where the mode applies to later opens.
  handles_[handle] = OpenFile{path, Access::read_write, holding};
  return {platform::Handle{handle}, Fault::none};
}

platform::Result<std::int64_t> FakePlatform::length(platform::Handle handle) {
  const std::string& path = open_file(handle).path;
  const auto injection = next(Call::length, path);
  // Measured before the growth, so the run learns the old length while its next read already meets
  // the added bytes.
  auto size = static_cast<std::int64_t>(files.at(path).bytes.size());
  apply_growth(injection, path);
  if (injection) {
    if (injection->fault != Fault::none) return {0, injection->fault};
    size = injection->size.value_or(size);
  }
  return {size, Fault::none};
}

platform::Transfer FakePlatform::read_at(platform::Handle handle, std::int64_t position,
                                         std::span<std::byte> into) {
  OpenFile& file = handles_.at(handle.value);
  const std::string& path = file.path;
  note("read " + name_of(path) + " " + std::to_string(into.size()));
  const auto injection = next(Call::read, path);
  const std::string& bytes = files.at(path).bytes;
  // A position at or past the end gives 0 bytes and no fault, which is how the end of the file
  // shows. With 10 bytes, a read of 4 at position 8 starts at 8 and gives 2.
  const std::size_t start = std::min(bytes.size(), static_cast<std::size_t>(position));
  std::size_t count = std::min(into.size(), bytes.size() - start);
  Fault fault = Fault::none;
  if (injection) {
    count = std::min(count, injection->transferred.value_or(count));
    fault = injection->fault;
  }
  // Copied before apply_growth(), which changes the same string: this read must give the bytes as
  // they were.
  std::memcpy(into.data(), bytes.data() + start, count);
  count_repeated_read(file, start + count, fault != Fault::none);
  apply_growth(injection, path);
  return {count, fault};
}

void FakePlatform::count_repeated_read(OpenFile& file, std::size_t end, bool faulted) {
  // The end is an offset in the file, so reading earlier bytes again counts as a repeat just like
  // reading at the end. One new byte sets the count back to 0.
  if (end > file.read_up_to) {
    file.read_up_to = end;
    file.repeated_reads = 0;
    return;
  }
  // A read that failed asks nothing of the file's length: it may be retried.
  if (faulted || ++file.repeated_reads <= repeated_reads_allowed) return;
  throw std::logic_error(name_of(file.path) + " read " + std::to_string(file.repeated_reads) +
                         " times without a byte it had not given: the copy would never end");
}

platform::Transfer FakePlatform::write_at(platform::Handle handle, std::int64_t position,
                                          std::span<const std::byte> from) {
  const OpenFile& file = open_file(handle);
  note("write " + name_of(file.path) + " " + std::to_string(from.size()));
  const auto injection = next(Call::write, file.path);
  std::size_t count = from.size();
  Fault fault = Fault::none;
  if (injection) {
    count = std::min(count, injection->transferred.value_or(count));
    fault = injection->fault;
  }
  // Checked after logging and counting, so a write through a read-only handle leaves its trace,
  // and access_denied takes the place of any injected fault.
  if (file.access == Access::read_only) return {0, Fault::access_denied};
  FakeFile& target = files.at(file.path);
  // Noted before the bytes move, so a file counts as written even when the write transfers
  // nothing.
  written.insert(target.serial);
  // A write cut short has filled the disk: the next one moves nothing, and
  // gives the fault injected for it.
  if (target.full) return {0, fault};
  // Of 512 bytes cut short to 100, the 100 are stored and the file is marked full. A write that
  // stops with a fault does not set the mark, so a retry can go on.
  target.full = count < from.size() && fault == Fault::none;
  const auto start = static_cast<std::size_t>(position);
  // The string only ever gets longer here, and a gap is filled with zero bytes: a write at 10 into
  // a file of 4 leaves zeros at 4 to 9.
  target.bytes.resize(std::max(target.bytes.size(), start + count));
  std::memcpy(target.bytes.data() + start, from.data(), count);
  target.allocated = std::max(target.allocated, target.bytes.size());
  return {count, fault};
}

Fault FakePlatform::reserve(platform::Handle handle, std::int64_t length) {
  const std::string& path = open_file(handle).path;
  note("reserve " + name_of(path) + " " + std::to_string(length));
  const auto injection = next(Call::reserve, path);
  FakeFile& file = files.at(path);
  // Refused for lack of room, a reservation keeps what it got, as ext4's
  // does: here, all it asked for.
  const bool keeps =
      !injection || injection->fault == Fault::none || injection->fault == Fault::disk_full;
  // Only the room grows; the bytes, and with them the reported length, stay as they are until
  // something is written.
  if (keeps) file.allocated = std::max(file.allocated, static_cast<std::size_t>(length));
  return injection ? injection->fault : Fault::none;
}

Fault FakePlatform::give_owner_read_write(platform::Handle handle) {
  const std::string& path = open_file(handle).path;
  note("give-access " + name_of(path));
  const auto injection = next(Call::give_access, path);
  if (injection && injection->fault != Fault::none) return injection->fault;
  FakeFile& file = files.at(path);
  // The mark and the mode describe the same right and must change together: a mode of 0444 becomes
  // 0644.
  file.read_only = false;
  if (file.mode) *file.mode |= 0600U;
  return Fault::none;
}

Fault FakePlatform::release_reserved(platform::Handle handle) {
  const std::string& path = open_file(handle).path;
  note("release " + name_of(path));
  const auto injection = next(Call::release, path);
  if (injection && injection->fault != Fault::none) return injection->fault;
  FakeFile& file = files.at(path);
  // Takes back what reserve() set aside beyond the bytes, leaving the content alone.
  file.allocated = file.bytes.size();
  return Fault::none;
}

Fault FakePlatform::close(platform::Handle handle) {
  // A handle that is not open is refused, as every host refuses it.
  if (handles_.count(handle.value) == 0) return Fault::other;
  // A copy is needed, because the erase below destroys the OpenFile that owns the string.
  const std::string path = open_file(handle).path;
  note("close " + name_of(path));
  // The handle goes before the injection is looked up, so a close that reports a fault has still
  // closed it, and closing it again gives Fault::other.
  handles_.erase(handle.value);
  const auto injection = next(Call::close, path);
  apply_growth(injection, path);
  if (injection) return injection->fault;
  return Fault::none;
}

Fault FakePlatform::remove(const std::string& named, const platform::FileId& expected) {
  const std::string path = in_held_folder(named);
  note("remove " + name_of(path));
  const auto injection = next(Call::remove, path);
  if (injection && injection->fault != Fault::none) return injection->fault;
  // Only the empty file that was checked is deleted, or a link that leads to
  // it, which goes as the entry at the name; another is kept.
  const std::optional<std::string> target = resolved(path);
  const bool is_link = files.count(path) != 0 && !files.at(path).link_to.empty();
  // A link that loops or leads nowhere cannot be shown to lead to the expected file, so it is
  // kept.
  if (is_link && (!target || files.count(*target) == 0)) return Fault::none;
  if (files.count(path) != 0 && target && files.count(*target) != 0) {
    const FakeFile& file = files.at(*target);
    const bool checked =
        status_of(*target).id == expected && file.bytes.empty() && !file.directory && !file.device;
    // Keeping the file is no fault, so the result does not tell a caller whether anything was
    // deleted.
    if (!checked) return Fault::none;
  }
  // A link holds nothing; the file it is, another may hold.
  if (files.count(path) != 0 && files.at(path).link_to.empty() &&
      (files.at(path).held_elsewhere || held_by_this_run(path))) {
    return Fault::sharing_violation;
  }
  // It deletes whatever it is asked to, as a host may for its administrator.
  if (files.count(path) != 0 && !files.at(path).bytes.empty()) {
    removed_with_content.push_back(name_of(path));
  }
  // The entry at the name itself is erased, so for a link the file it leads to remains.
  if (files.erase(path) == 0) return Fault::not_found;
  apply_replacement(injection, path);
  return Fault::none;
}

std::string FakePlatform::held_folder(const std::string& directory) {
  auto held = folders_.find(directory);
  if (held == folders_.end()) {
    // A folder that is not there is not recorded, so one that appears later can still be held from
    // the first call that finds it.
    if (!directory_is_there(directory)) return directory;
    held = folders_.emplace(directory, directory).first;
  }
  // The key is the path the run uses and the value is where the folder stands now: after "/WORK"
  // moves to "/OLD", a call on "/WORK/A" reaches "/OLD/A".
  return held->second;
}

std::string FakePlatform::in_held_folder(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string at = child(held_folder(parent_of(path)), path.substr(slash + 1));
  // An exact match wins over one in another case. Where nothing matches at all, the spelling asked
  // for is kept, so a new file gets its name as given.
  if (!folds || files.count(at) != 0) return at;
  const auto same_in_any_case = [&](const auto& entry) {
    const std::string& other = entry.first;
    return other.size() == at.size() &&
           std::equal(other.begin(), other.end(), at.begin(), [](char a, char b) {
             return platform::ascii_upper(a) == platform::ascii_upper(b);
           });
  };
  const auto found = std::find_if(files.begin(), files.end(), same_in_any_case);
  return found == files.end() ? at : found->first;
}

platform::Result<bool> FakePlatform::folds_case(const std::string& named) {
  const std::string directory = held_folder(named);
  const auto injection = next(Call::folds_case, directory);
  if (injection && injection->fault != Fault::none) return {false, injection->fault};
  if (directory != "/" && !directory_is_there(directory)) return {false, Fault::path_not_found};
  return {folds, Fault::none};
}

namespace {

// The path as it is once the entry at from has moved to to.
std::string moved(const std::string& path, const std::string& from, const std::string& to) {
  if (path == from) return to;
  // The slash keeps neighbours out: when "/WORK" moves to "/OLD", "/WORK/A" becomes "/OLD/A" and
  // "/WORKS/A" stays.
  if (path.starts_with(from + "/")) return to + path.substr(from.size());
  return path;
}

}  // namespace

void FakePlatform::move_entry(const std::string& from, const std::string& to) {
  // The keys of a map cannot be changed in place, so the files are moved into a new one.
  std::map<std::string, FakeFile> now;
  for (auto& [path, file] : files) now.emplace(moved(path, from, to), std::move(file));
  files = std::move(now);
  // Only the place changes, not the key, so the run still reaches the folder by the path it first
  // named.
  for (auto& [named, at] : folders_) at = moved(at, from, to);
}

void FakePlatform::unlink(const std::string& path) {
  const auto found = files.find(path);
  if (found == files.end()) return;
  // The serial makes the name unique, and without a leading slash it is inside no folder, so
  // list() never shows it.
  const std::string nameless = "(unlinked " + std::to_string(found->second.serial) + ")";
  for (auto& [handle, file] : handles_) {
    if (file.path == path) file.path = nameless;
  }
  // The handles were renamed first, so this asks whether one of them still needs the file;
  // otherwise its content goes with the name.
  if (std::any_of(handles_.begin(), handles_.end(),
                  [&](const auto& open) { return open.second.path == nameless; })) {
    // Adding to a std::map leaves its iterators valid, so found can still be erased afterwards.
    files[nameless] = std::move(found->second);
  }
  files.erase(found);
}

bool FakePlatform::write_console(std::string_view text) {
  ++console_attempts;
  note("print " + std::string(text));
  // The attempt is counted above, so a refused_write of 1 refuses the first write, and the default
  // of 0 refuses none by number.
  const bool taken = !console_refuses && console_attempts != refused_write;
  if (taken) console += text;
  if (text == "Hit any key to return to system") {
    // The keys reach the input even if the prompt itself was refused; they show on the console
    // only when it was taken and the keyboard still echoes.
    keyboard_input += typed_at_prompt;
    if (keyboard_echoes && taken) console += typed_at_prompt;
  }
  return taken;
}

std::vector<std::string> FakePlatform::holding() const {
  std::vector<std::string> names;
  for (const auto& [handle, file] : handles_) names.push_back(name_of(file.path));
  // The final slash tells folders from files, and the path is where the folder stands now.
  for (const auto& [named, at] : folders_) names.push_back(at + "/");
  return names;
}

void FakePlatform::prepare_keyboard() {
  note("prepare keyboard");
  keyboard_echoes = false;
}

void FakePlatform::wait_for_key() {
  note("await key");
  ++keys_awaited;
  held_at_key_wait = holding();
  // What was typed before the wait is thrown away, so it cannot answer the pause. With the keys
  // "a" and "b" then typed, "a" is taken and "b" stays in the input; if the read fails, both stay.
  keyboard_input.clear();
  for (const std::string& key : keys_at_wait) keyboard_input += key;
  if (!keys_at_wait.empty() && !key_read_fails) {
    keyboard_input.erase(0, keys_at_wait.front().size());
  }
}

void FakePlatform::put_keyboard_back() {
  note("put keyboard back");
  keyboard_echoes = true;
}

void FakePlatform::release_folders() {
  note("release folders");
  // From here on a named path is looked up afresh, so a folder that has moved is no longer
  // followed to its new place.
  folders_.clear();
}

}  // namespace seamvol::testing
