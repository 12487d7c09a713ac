/*
 * Splits and joins slash-separated paths as plain text, and keeps the host's first successful
 * answer for the working directory, both as components and as a path rebuilt from them.
 */
#include "platform/linux/names.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <utility>

#include "platform/linux/error_table.hpp"
#include "platform/linux/system_calls.hpp"

namespace seamvol::platform::linux_host {

namespace {

std::vector<std::string> components_of(std::string_view path) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start < path.size()) {
    // With no slash left, npos is cut to the size, so "/a//b" gives "a" and "b" and start then
    // passes the end.
    const std::size_t slash = std::min(path.find('/', start), path.size());
    if (slash > start) components.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return components;
}

}  // namespace

std::string parent_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  // "/a/b" gives "/a"; "/a" and a bare "a" both give "/".
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string leaf_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string child_of(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

Result<std::vector<std::string>> WorkingDirectory::components() {
  if (components_) return {*components_, Fault::none};
  std::string buffer(256, '\0');
  while (retry_interrupted([&] { return ::getcwd(buffer.data(), buffer.size()); }) == nullptr) {
    // Only a buffer too small is tried again, doubled; another error leaves components_ unset, so
    // a later call asks afresh.
    if (errno != ERANGE) return {{}, fault_from_errno(errno)};
    buffer.resize(buffer.size() * 2);
  }
  // Through c_str() the text ends at its null, without the buffer's unused tail.
  components_ = components_of(buffer.c_str());
  std::string path;
  for (const std::string& component : *components_) {
    path += '/';
    path += component;
  }
  path_ = path.empty() ? std::string(1, '/') : std::move(path);
  return {*components_, Fault::none};
}

}  // namespace seamvol::platform::linux_host
