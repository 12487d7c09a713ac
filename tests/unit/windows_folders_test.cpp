// The full path of a name, which a current directory deeper than the old
// path limit (260 characters) makes longer than the first answer's room.

#include <gtest/gtest.h>

#include <string>

#include "platform/windows/folders.hpp"

namespace seamvol {
namespace {

using platform::windows::full_path;

TEST(WindowsFullPathTest, APathLongerThanTheOldLimitComesWhole) {
  for (const std::size_t length : {std::size_t{200}, std::size_t{259}, std::size_t{260},
                                   std::size_t{261}, std::size_t{1000}}) {
    SCOPED_TRACE(length);
    const std::wstring path = L"C:\\" + std::wstring(length - 3, L'a');
    EXPECT_EQ(full_path(path), path);
  }
}

TEST(WindowsFullPathTest, ADeepPathIsMadeWholeWithItsDotsTakenOut) {
  const std::wstring deep = L"C:\\" + std::wstring(250, L'b');
  EXPECT_EQ(full_path(deep + L"\\" + std::wstring(30, L'c') + L"\\..\\d"), deep + L"\\d");
}

}  // namespace
}  // namespace seamvol
