/*
 * Puts the in-memory FakePlatform behind the Subject interface, so that the contract tests can ask
 * it what they ask of a real host. The setup methods write entries straight into the one
 * FakePlatform that host() hands out, and the platform calls under test then find them there. The
 * two factories differ only in whether that host folds the case of names.
 */
#include "../unit/fake_platform.hpp"
#include "host_setup.hpp"
#include "subject.hpp"

namespace seamvol::contract {

namespace {

using testing::FakeFile;
using testing::FakePlatform;

class FakeSubject final : public Subject {
 public:
  // The in-memory host keeps the device names of the host it stands in for.
  explicit FakeSubject(bool folds) {
    host_.devices = device_names_here();
    host_.folds = folds;
  }

  platform::Platform& host() override { return host_; }
  std::string directory() override { return "/WORK"; }

  void make_file(const std::string& name, const std::string& bytes, bool read_only) override {
    host_.add(name, bytes, read_only);
  }
  void make_directory(const std::string& name) override {
    FakeFile directory;
    directory.directory = true;
    host_.put(FakePlatform::path(name), directory);
  }
  bool make_link(const std::string& name, const std::string& target) override {
    FakeFile link;
    // The target is kept as a path and not looked up here, so a link to a name that does not exist
    // is made as well.
    link.link_to = FakePlatform::path(target);
    host_.put(FakePlatform::path(name), link);
    return true;
  }
  std::string bytes_of(const std::string& name) override { return host_.bytes(name); }
  bool move(const std::string& from, const std::string& to) override {
    host_.move_entry(FakePlatform::path(from), FakePlatform::path(to));
    return true;
  }
  bool keeps_sparse_files() override { return false; }
  std::string null_device() override {
    // The device is put in place when it is asked for, so a listing made before holds no trace of
    // it.
    FakeFile device;
    device.device = true;
    host_.put("/DEV/NULL", device);
    return "/DEV/NULL";
  }
  // The in-memory host has no other programs: nothing holds the file.
  void with_file_held_sharing_deletion(const std::string&,
                                       const std::function<void()>& call) override {
    call();
  }
  void with_refusing_console(const std::function<void()>& call) override {
    host_.console_refuses = true;
    call();
    host_.console_refuses = false;
  }

 private:
  FakePlatform host_;
};

}  // namespace

std::unique_ptr<Subject> fake_subject() {
  return std::make_unique<FakeSubject>(false);
}

std::unique_ptr<Subject> fake_folding_subject() {
  return std::make_unique<FakeSubject>(true);
}

}  // namespace seamvol::contract
