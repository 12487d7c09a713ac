#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace seamvol::contract {

// What the contract's cases need of this host that the program never asks.

// Makes the call with the process's standard output on something that takes
// no writes, and puts the standard output back after it.
void with_standard_output_refusing(const std::function<void()>& call);

// Makes the call while the file at the host path is held open for reading as
// another program would, sharing everything the host lets it share.
void with_file_held_sharing_deletion(const std::string& path, const std::function<void()>& call);

// Whether links made here are links the host's own calls follow.
bool makes_links();

// The names this host keeps for its devices.
std::vector<std::string_view> device_names_here();

// The host path of this host's null device, a device that is no disk file.
std::string null_device_here();

// Makes the call with the host's creation mask taking every permission away,
// where the host has such a mask, and puts it back after it.
void with_creation_mask_taking_everything(const std::function<void()>& call);

}  // namespace seamvol::contract
