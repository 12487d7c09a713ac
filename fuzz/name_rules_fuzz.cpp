// Feeds arbitrary names to the name rules. Whatever the input, the rules must
// not crash, and every name they accept must meet the rules it was checked
// against.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "names/name_rules.hpp"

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

// A directory without an 8.3 form is left for the lookup; the file's own
// name always has one.
void check(const FullName& name, bool double_byte) {
  require(name.text().size() <= seamvol::longest_full_name);
  require(name.drive >= 'A' && name.drive <= 'Z');
  for (std::size_t i = 0; i < name.components.size(); ++i) {
    const seamvol::Component& component = name.components[i];
    const bool last = i + 1 == name.components.size();
    require(!component.typed.empty());
    for (char c : component.typed) require(static_cast<unsigned char>(c) >= 0x20);
    if (last) require(component.short_form.has_value());
    // In a double-byte code page a second byte may be any of the bytes the
    // rules look at; the structure above is what holds there.
    if (component.short_form && !double_byte) check_component(*component.short_form, last);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::vector<std::string> directory =
      (data[0] & 1) != 0 ? std::vector<std::string>{"work", "main"} : std::vector<std::string>{};
  // Half the inputs are read as Shift JIS, whose lead bytes are these.
  const bool double_byte = (data[0] & 2) != 0;
  seamvol::platform::LeadBytes lead;
  for (std::size_t byte = 0x81; double_byte && byte <= 0xFC; ++byte) {
    if (byte <= 0x9F || byte >= 0xE0) lead.bytes.set(byte);
  }
  const seamvol::Context context{lead, [] { return 'C'; }, [&](char) { return directory; }};
  const std::optional<seamvol::FullName> full = seamvol::apply_name_rules(name, context);
  if (full) check(*full, double_byte);
  return 0;
}
