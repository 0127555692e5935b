/*
 * Makes temporary directories and scoped changes of the current directory. Each destructor undoes
 * its constructor's effect and passes an error_code, so a failure there is ignored instead of
 * thrown.
 */
#include "scratch_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testing_support {

ScratchDir::ScratchDir() {
  // mkdtemp replaces the trailing XXXXXX in place, so on success the buffer holds the new
  // directory's path.
  std::string pattern = (std::filesystem::temp_directory_path() / "reflasher-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void ScratchDir::write(const std::string &name, const std::string &contents) const {
  std::ofstream out(path_ / name, std::ios::binary);
  out << contents;
}

std::string ScratchDir::read(const std::string &name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

InDirectory::InDirectory(const std::filesystem::path &dir)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
}

InDirectory::~InDirectory() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

} // namespace testing_support
