#pragma once

// A host under the contract, with a fresh directory of its own to work in.
// The same cases run against the in-memory host and against every real one;
// a new host is done when they pass against it.

#include <functional>
#include <memory>
#include <string>

#include "platform/platform.hpp"

namespace seamvol::contract {

class Subject {
 public:
  Subject() = default;
  Subject(const Subject&) = delete;
  Subject& operator=(const Subject&) = delete;
  virtual ~Subject() = default;

  virtual platform::Platform& host() = 0;
  // The host path of the fresh directory, and of an entry in it.
  virtual std::string directory() = 0;
  std::string path(const std::string& name) { return host().child(directory(), name); }

  virtual void make_file(const std::string& name, const std::string& bytes,
                         bool read_only = false) = 0;
  virtual void make_directory(const std::string& name) = 0;
  // A link at the name that leads to the target entry; false where the host
  // or its user cannot make one.
  virtual bool make_link(const std::string& name, const std::string& target) = 0;
  virtual std::string bytes_of(const std::string& name) = 0;
  // Renames an entry of the fresh directory, as another program would; false
  // where the host refuses it.
  virtual bool move(const std::string& from, const std::string& to) = 0;
  // The host path of a device that is no disk file, which the host opens.
  virtual std::string null_device() = 0;
  // Whether a file with a gap takes room only for the bytes written.
  virtual bool keeps_sparse_files() = 0;
  // Makes the call while another program holds the file open for reading,
  // sharing its reading, writing and deletion, as an indexer or a virus
  // scanner opens a file that has just been made.
  virtual void with_file_held_sharing_deletion(const std::string& name,
                                               const std::function<void()>& call) = 0;
  // Makes the call while the standard output refuses every write.
  virtual void with_refusing_console(const std::function<void()>& call) = 0;
};

// The in-memory host of the unit tests.
std::unique_ptr<Subject> fake_subject();
// The same, on a medium whose folders find every case of a name.
std::unique_ptr<Subject> fake_folding_subject();
// The host this build is for, in a fresh temporary directory.
std::unique_ptr<Subject> real_subject();

}  // namespace seamvol::contract
