// Owners of the host's handles: each handle closed once, by its last owner,
// and a failed close told.

#include <gtest/gtest.h>
#include <windows.h>

#include <utility>

#include "platform/windows/unique_handle.hpp"

namespace seamvol {
namespace {

using platform::windows::UniqueHandle;
using platform::windows::UniqueSearch;

// Follows raw handle values while their owners move, close and end, asking the host whether a
// value is still open. The question fails for a closed handle, which is the answer wanted. A value
// the host has given out again would count as open, so the tests make their other handles with
// that in mind.
bool still_open(HANDLE handle) {
  DWORD flags = 0;
  return GetHandleInformation(handle, &flags) != FALSE;
}

HANDLE an_event() {
  return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

TEST(UniqueHandleTest, AHandleMovedOnStaysOpenUntilItsLastOwnerEnds) {
  HANDLE event = an_event();
  ASSERT_NE(event, nullptr);
  {
    UniqueHandle last;
    {
      UniqueHandle first(event);
      UniqueHandle second(std::move(first));
      // After the two moves only last owns the event, so the end of first and second closes
      // nothing.
      last = std::move(second);
    }
    EXPECT_TRUE(still_open(event));
  }
  EXPECT_FALSE(still_open(event));
}

TEST(UniqueHandleTest, AHandleClosedByHandIsNotClosedAgainByItsOwner) {
  // A second close would close whichever handle the host gave the value
  // to meanwhile.
  HANDLE event = an_event();
  ASSERT_NE(event, nullptr);
  HANDLE reused = nullptr;
  {
    UniqueHandle owner(event);
    EXPECT_TRUE(owner.close());
    EXPECT_FALSE(owner.is_open());
    reused = an_event();
    ASSERT_NE(reused, nullptr);
    // With nothing left to close this still reports success, and it must not touch reused, which
    // may have the old value.
    EXPECT_TRUE(owner.close());
  }
  EXPECT_TRUE(still_open(reused));
  CloseHandle(reused);
}

TEST(UniqueHandleTest, AnOwnerAssignedAnotherHandleClosesTheOneItHad) {
  HANDLE first = an_event();
  HANDLE second = an_event();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  UniqueHandle owner(first);
  owner = UniqueHandle(second);
  EXPECT_FALSE(still_open(first));
  EXPECT_TRUE(still_open(second));
}

TEST(UniqueHandleTest, AFailedCloseIsToldAndTheHandleIsGoneFromItsOwner) {
  HANDLE event = an_event();
  ASSERT_NE(event, nullptr);
  // Closed before the owner gets it, so that the owner's own close fails.
  ASSERT_NE(CloseHandle(event), FALSE);
  UniqueHandle owner(event);
  EXPECT_FALSE(owner.close());
  EXPECT_FALSE(owner.is_open());
}

TEST(UniqueHandleTest, ASearchIsClosedAsASearchWithTheHostsAnswer) {
  WIN32_FIND_DATAW entry{};
  // A search handle is closed with FindClose, not CloseHandle, hence an owner type of its own.
  UniqueSearch search(FindFirstFileW(L"C:\\*", &entry));
  ASSERT_TRUE(search.is_open());
  EXPECT_TRUE(search.close());
  EXPECT_FALSE(search.is_open());
}

}  // namespace
}  // namespace seamvol
