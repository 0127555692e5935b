// Temporary directories for tests, and running code with one of them as the
// current directory.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// A new empty directory under the system's temporary folder, removed with all its
// contents at the end.
class ScratchDir {
public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;

  const std::filesystem::path &path() const { return path_; }
  // Writes `contents` (bytes as they are) to the file `name` in the directory.
  void write(const std::string &name, const std::string &contents) const;
  std::string read(const std::string &name) const;

private:
  std::filesystem::path path_;
};

// Makes `dir` the current directory until the end of the scope.
class InDirectory {
public:
  explicit InDirectory(const std::filesystem::path &dir);
  ~InDirectory();
  InDirectory(const InDirectory &) = delete;
  InDirectory &operator=(const InDirectory &) = delete;

private:
  std::filesystem::path previous_;
};

} // namespace testing_support
