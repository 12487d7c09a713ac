/*
 * Runs the contract's cases on the real file system, in a temporary directory that lives as long
 * as the subject. Entry names are joined to that root, and entries are made, read and renamed
 * through the standard library, not through the platform object the cases exercise. Output, device
 * and held-file steps go to the host setup functions.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>

#include "host_setup.hpp"
#include "subject.hpp"

namespace seamvol::contract {

namespace {

namespace fs = std::filesystem;

std::string host_path_of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

fs::path fresh_directory() {
  std::random_device random;
  for (;;) {
    const fs::path candidate =
        fs::temp_directory_path() /
        ("seamvol-contract-" + std::to_string(random()) + std::to_string(random()));
    // False means the directory already exists, so another name is drawn; other failures throw.
    if (fs::create_directory(candidate)) return candidate;
  }
}

class RealSubject final : public Subject {
 public:
  RealSubject() : root_(fresh_directory()) {}
  ~RealSubject() override {
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root_, ignored)) {
      // Windows refuses to delete read-only files, so owner permissions come back first. Links are
      // skipped because the change would land on their target.
      if (!entry.is_symlink(ignored)) {
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
      }
    }
    fs::remove_all(root_, ignored);
  }

  platform::Platform& host() override { return platform::host_platform(0, nullptr); }
  std::string directory() override { return host_path_of(root_); }

  void make_file(const std::string& name, const std::string& bytes, bool read_only) override {
    {
      // The inner scope closes the stream, so the bytes are written out before the write
      // permission goes.
      std::ofstream out(root_ / name, std::ios::binary);
      out << bytes;
    }
    if (read_only) {
      fs::permissions(root_ / name,
                      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
    }
  }
  void make_directory(const std::string& name) override { fs::create_directory(root_ / name); }
  bool make_link(const std::string& name, const std::string& target) override {
    if (!makes_links()) return false;
    std::error_code refused;
    // The target is stored as given, so a bare entry name resolves from the link's own folder.
    fs::create_symlink(target, root_ / name, refused);
    return !refused;
  }
  // A file that cannot be opened gives an empty string, just as an empty file does.
  std::string bytes_of(const std::string& name) override {
    std::ifstream in(root_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool move(const std::string& from, const std::string& to) override {
    std::error_code refused;
    fs::rename(root_ / from, root_ / to, refused);
    return !refused;
  }
  std::string null_device() override { return null_device_here(); }
  bool keeps_sparse_files() override { return true; }
  void with_file_held_sharing_deletion(const std::string& name,
                                       const std::function<void()>& call) override {
    // Unqualified, the name would find this member, which hides the free function.
    contract::with_file_held_sharing_deletion(host_path_of(root_ / name), call);
  }
  void with_refusing_console(const std::function<void()>& call) override {
    with_standard_output_refusing(call);
  }

 private:
  fs::path root_;
};

}  // namespace

std::unique_ptr<Subject> real_subject() {
  return std::make_unique<RealSubject>();
}

}  // namespace seamvol::contract
