#include "failure/character_width.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace seamvol {

namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// The blocks whose characters a terminal shows two columns wide: Hangul
// Jamo, the CJK blocks, Hangul syllables, the full-width forms, the
// pictographs and the supplementary ideographic planes.
constexpr std::array<Range, 16> wide{{
    {0x1100, 0x115F},
    {0x2E80, 0x303E},
    {0x3041, 0x33FF},
    {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF},
    {0xA960, 0xA97F},
    {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},
    {0xFE30, 0xFE4F},
    {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},
    {0x1F300, 0x1F64F},
    {0x1F900, 0x1F9FF},
    {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
}};

// The blocks of combining marks, which stand on the character before them.
constexpr std::array<Range, 5> combining{{
    {0x0300, 0x036F},
    {0x1AB0, 0x1AFF},
    {0x1DC0, 0x1DFF},
    {0x20D0, 0x20FF},
    {0xFE20, 0xFE2F},
}};

template <std::size_t N>
bool in(const std::array<Range, N>& ranges, char32_t code) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [&](const Range& range) { return code >= range.first && code <= range.last; });
}

int columns_of_code(char32_t code) {
  if (in(combining, code)) return 0;
  return in(wide, code) ? 2 : 1;
}

unsigned byte_at(std::string_view text, std::size_t at) {
  return static_cast<unsigned char>(text[at]);
}

// The bytes a sequence that begins with the byte has, and the bits of the
// code the lead byte gives; nothing for a byte that begins none.
struct Lead {
  std::size_t size = 0;
  char32_t bits = 0;
};
Lead lead_of(unsigned byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return {2, byte & 0x1FU};
  if (byte >= 0xE0 && byte <= 0xEF) return {3, byte & 0x0FU};
  if (byte >= 0xF0 && byte <= 0xF4) return {4, byte & 0x07U};
  return {};
}

// The smallest code of each length, so that an overlong form is no
// character; and the largest there is.
constexpr std::array<char32_t, 5> smallest_code{0, 0, 0x80, 0x800, 0x10000};
constexpr char32_t largest_code = 0x10FFFF;

bool is_surrogate(char32_t code) {
  return code >= 0xD800 && code <= 0xDFFF;
}

}  // namespace

Character first_character(std::string_view text) {
  const unsigned first = byte_at(text, 0);
  if (first < 0x80) return {1, 1};
  const Lead lead = lead_of(first);
  if (lead.size == 0 || lead.size > text.size()) return {1, 1};
  char32_t code = lead.bits;
  for (std::size_t at = 1; at < lead.size; ++at) {
    const unsigned next = byte_at(text, at);
    if ((next & 0xC0U) != 0x80U) return {1, 1};
    code = (code << 6U) | (next & 0x3FU);
  }
  if (code < smallest_code[lead.size] || code > largest_code || is_surrogate(code)) return {1, 1};
  return {lead.size, columns_of_code(code)};
}

std::size_t columns_of(std::string_view text) {
  std::size_t columns = 0;
  while (!text.empty()) {
    const Character character = first_character(text);
    columns += static_cast<std::size_t>(character.columns);
    text.remove_prefix(character.size);
  }
  return columns;
}

}  // namespace seamvol
