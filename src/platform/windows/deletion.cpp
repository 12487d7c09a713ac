#include "platform/windows/deletion.hpp"

#include <array>
#include <cstdint>

namespace seamvol::platform::windows {

bool lacks_deletion_at_once(std::int32_t status) {
  // As NTSTATUS values: no such call (wine), no such information class
  // (before 1709), a file system or a share that takes neither the flag nor
  // the request.
  constexpr std::array<std::uint32_t, 5> unsupported{
      0xC0000002,  // STATUS_NOT_IMPLEMENTED
      0xC0000003,  // STATUS_INVALID_INFO_CLASS
      0xC000000D,  // STATUS_INVALID_PARAMETER
      0xC0000010,  // STATUS_INVALID_DEVICE_REQUEST
      0xC00000BB,  // STATUS_NOT_SUPPORTED
  };
  for (const std::uint32_t code : unsupported) {
    if (static_cast<std::uint32_t>(status) == code) return true;
  }
  return false;
}

AsideName::AsideName(std::uint64_t index, unsigned taken) {
  append(L".seamvol-");
  append(index);
  if (taken == 0) return;
  append(L"-");
  append(taken);
}

void AsideName::append(std::wstring_view part) {
  for (const wchar_t c : part) text_[length_++] = c;
}

void AsideName::append(std::uint64_t number) {
  std::array<wchar_t, 20> digits{};
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<wchar_t>(L'0' + number % 10);
    number /= 10;
  } while (number != 0);
  while (count > 0) text_[length_++] = digits[--count];
}

}  // namespace seamvol::platform::windows
