#pragma once

// Paths as the host spells them, and the process's working directory.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace seamvol::platform::linux_host {

// The one drive of this host; its root is the host's root.
inline constexpr char host_drive = 'C';

std::string parent_of(const std::string& path);
std::string leaf_of(const std::string& path);
std::string child_of(const std::string& directory, const std::string& name);

// The process never changes its working directory, so it is asked once.
class WorkingDirectory {
 public:
  // Its components, from the root down.
  Result<std::vector<std::string>> components();
  bool asked() const { return components_.has_value(); }
  // Its path, once asked; empty before.
  const std::string& path() const { return path_; }

 private:
  std::optional<std::vector<std::string>> components_;
  std::string path_;
};

}  // namespace seamvol::platform::linux_host
