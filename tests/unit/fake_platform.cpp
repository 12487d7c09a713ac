#include "fake_platform.hpp"

#include <algorithm>
#include <cstring>
#include <functional>

namespace seamvol::testing {

namespace {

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

}  // namespace

std::optional<FakePlatform::Injection> FakePlatform::next(Call call) {
  const int count = ++counts_[call];
  for (const Injection& injection : injections_) {
    if (injection.call == call && injection.occurrence == count) return injection;
  }
  return std::nullopt;
}

std::string FakePlatform::locate(std::span<const std::string> components) {
  std::string path;
  for (const std::string& component : components) path += "/" + component;
  return path.empty() ? "/" : path;
}

platform::Result<platform::Handle> FakePlatform::open(const std::string& path, Access access) {
  log.push_back(std::string("open ") + access_name(access) + " " + path);
  if (const auto injection = next(Call::open)) return {platform::invalid_handle, injection->fault};
  const auto found = files.find(path);
  if (found == files.end()) return {platform::invalid_handle, Fault::not_found};
  if (found->second.directory) return {platform::invalid_handle, Fault::is_directory};
  if (found->second.read_only && access != Access::read_only) {
    return {platform::invalid_handle, Fault::access_denied};
  }
  const platform::Handle handle = next_handle_++;
  handles_[handle] = OpenFile{path, access};
  last_access_ = access;
  return {handle, Fault::none};
}

Fault FakePlatform::create(const std::string& path) {
  log.push_back("create " + path);
  if (const auto injection = next(Call::create)) return injection->fault;
  if (files.count(path) != 0) return Fault::already_exists;
  files[path] = FakeFile{};
  return Fault::none;
}

platform::Result<std::int64_t> FakePlatform::length(platform::Handle handle) {
  auto size = static_cast<std::int64_t>(files.at(handles_.at(handle).path).bytes.size());
  if (const auto injection = next(Call::length)) {
    if (injection->fault != Fault::none) return {0, injection->fault};
    size = injection->size.value_or(size);
  }
  return {size, Fault::none};
}

platform::Result<platform::FileId> FakePlatform::identity(platform::Handle handle) {
  const platform::FileId id{1, std::hash<std::string>{}(handles_.at(handle).path)};
  if (const auto injection = next(Call::identity)) return {{}, injection->fault};
  return {id, Fault::none};
}

platform::Transfer FakePlatform::read_at(platform::Handle handle, std::int64_t position,
                                         std::span<std::byte> into) {
  log.push_back("read " + std::to_string(into.size()));
  const std::string& bytes = files.at(handles_.at(handle).path).bytes;
  const std::size_t start = std::min(bytes.size(), static_cast<std::size_t>(position));
  std::size_t count = std::min(into.size(), bytes.size() - start);
  Fault fault = Fault::none;
  if (const auto injection = next(Call::read)) {
    count = std::min(count, injection->transferred);
    fault = injection->fault;
  }
  std::memcpy(into.data(), bytes.data() + start, count);
  return {count, fault};
}

platform::Transfer FakePlatform::write_at(platform::Handle handle, std::int64_t position,
                                          std::span<const std::byte> from) {
  log.push_back("write " + std::to_string(from.size()));
  const OpenFile& file = handles_.at(handle);
  std::size_t count = from.size();
  Fault fault = Fault::none;
  if (const auto injection = next(Call::write)) {
    count = std::min(count, injection->transferred);
    fault = injection->fault;
  }
  if (file.access == Access::read_only) return {0, Fault::access_denied};
  std::string& bytes = files.at(file.path).bytes;
  const auto start = static_cast<std::size_t>(position);
  bytes.resize(std::max(bytes.size(), start + count));
  std::memcpy(bytes.data() + start, from.data(), count);
  return {count, fault};
}

Fault FakePlatform::close(platform::Handle handle) {
  log.push_back("close " + handles_.at(handle).path);
  handles_.erase(handle);
  if (const auto injection = next(Call::close)) return injection->fault;
  return Fault::none;
}

Fault FakePlatform::remove(const std::string& path) {
  log.push_back("remove " + path);
  if (const auto injection = next(Call::remove)) return injection->fault;
  const auto found = files.find(path);
  if (found == files.end()) return Fault::not_found;
  if (found->second.read_only) return Fault::access_denied;
  files.erase(found);
  return Fault::none;
}

bool FakePlatform::write_console(std::string_view text) {
  ++console_attempts;
  log.push_back("print " + std::string(text));
  if (console_refuses) return false;
  console += text;
  return true;
}

}  // namespace seamvol::testing
