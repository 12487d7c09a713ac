#pragma once

// What a deletion that must be done when it returns makes of the host's
// answers on Windows.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace seamvol::platform::windows {

// Whether the host refused a deletion with POSIX semantics (the name gone at
// once, though another program still holds the file) as one it does not
// have: a Windows before 10 (1709), a file system such as FAT or a share,
// wine. Any other refusal is the deletion's own failure.
bool lacks_deletion_at_once(std::int32_t status);

// The name in its own folder that a file is moved to before its deletion
// where the host lacks that: the file's index, then a count for each name
// already taken. Made without asking for memory, as a deletion is.
class AsideName {
 public:
  AsideName(std::uint64_t index, unsigned taken);
  std::wstring_view text() const { return {text_.data(), length_}; }

 private:
  void append(std::wstring_view part);
  void append(std::uint64_t number);

  std::array<wchar_t, 48> text_{};
  std::size_t length_ = 0;
};

}  // namespace seamvol::platform::windows
