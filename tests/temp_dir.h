// SPDX-License-Identifier: GPL-3.0-or-later
// A fresh empty directory for a test, removed with everything in it afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace mode13::testing {

class TempDir {
 public:
  // Whether the directory is the current directory while the object lives.
  enum class Current { kNo, kYes };

  explicit TempDir(Current current = Current::kYes) {
    std::string pattern = (std::filesystem::temp_directory_path() / "mode13-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    if (current == Current::kYes) {
      previous_ = std::filesystem::current_path();
      std::filesystem::current_path(path_);
    }
  }
  ~TempDir() {
    std::error_code ignored;
    if (!previous_.empty()) std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes a file in the directory.
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
  }

 private:
  std::filesystem::path path_, previous_;
};

}  // namespace mode13::testing
