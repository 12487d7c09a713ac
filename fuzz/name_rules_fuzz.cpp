// Feeds arbitrary names to the name rules. Whatever the input, the rules must
// not crash, and every name they accept must meet the rules it was checked
// against.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "failure/name_rules.hpp"

namespace {

using seamvol::FullName;

void require(bool holds) {
  if (!holds) std::abort();
}

bool is_forbidden(char c) {
  return static_cast<unsigned char>(c) < 0x20 ||
         std::string_view("\"+,:;<=>[]|\\/").find(c) != std::string_view::npos;
}

void check_component(const std::string& component, bool last) {
  require(!component.empty() && component != "." && component != "..");
  require(component.front() != '.');
  const std::size_t dot = component.find('.');
  const std::size_t name_part = dot == std::string::npos ? component.size() : dot;
  require(name_part >= 1 && name_part <= 8);
  if (dot != std::string::npos) {
    require(component.find('.', dot + 1) == std::string::npos);
    require(component.size() - dot - 1 >= 1 && component.size() - dot - 1 <= 3);
  }
  for (char c : component) {
    require(!is_forbidden(c));
    require(c < 'a' || c > 'z');
    if (last) require(c != '*' && c != '?');
  }
}

void check(const FullName& name) {
  require(name.text().size() <= seamvol::longest_full_name);
  require(name.drive >= 'A' && name.drive <= 'Z');
  for (std::size_t i = 0; i < name.components.size(); ++i) {
    check_component(name.components[i], i + 1 == name.components.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::vector<std::string> directory =
      (data[0] & 1) != 0 ? std::vector<std::string>{"work", "main"} : std::vector<std::string>{};
  const std::optional<seamvol::FullName> full =
      seamvol::apply_name_rules(name, 'C', [&](char) { return directory; });
  if (full) check(*full);
  return 0;
}
