#pragma once

// Names on Windows. Typed names travel as bytes in the console's code page
// (else the OEM one), as on DOS. Host paths are UTF-8 and become UTF-16, in
// the long form that takes them as they stand, only for the calls; a name
// the host gives (the current directory, a listing) that this code page
// cannot hold exactly travels in UTF-8 behind a mark that no typed name can
// hold, so nothing is ever changed on the way.

#include <windows.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace seamvol::platform::windows {

std::wstring from_code_page(UINT code_page, const std::string& bytes);
std::string utf8(const std::wstring& text);

// The code page typed names travel in.
UINT names_code_page();
LeadBytes names_lead_bytes();

// A name the host gives, as the program handles it.
std::string program_name(const std::wstring& name);
// A name the program handles, as a part of a host path.
std::string host_name(const std::string& name);
// A typed word in the names' code page.
std::string typed_text(const std::wstring& word);

// A host path as the calls take it.
std::wstring wide(const std::string& path);

// The host's devices, which the program itself keeps apart.
std::span<const std::string_view> reserved_device_names();

bool is_drive_letter(wchar_t c);

// The command text, as the one word of the program's arguments.
std::vector<std::string> command_words();

}  // namespace seamvol::platform::windows
