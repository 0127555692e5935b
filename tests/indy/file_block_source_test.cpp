// FileBlockSource: a file read from where its descriptor stands, block after
// block, across the edges of its 64 KiB stretches, to its end; a failed read
// raises ReadError; the descriptor stays open for its owner.
#include "indy/file_block_source.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace Indy::TFTP {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each byte depends on its position, so a block read from the wrong offset or out of order no
// longer matches the content.
Bytes Content(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 13 + i / 509);
  return bytes;
}

// A temporary file with `bytes`, open for reading.
class TempFile {
public:
  explicit TempFile(const Bytes &bytes) {
    std::string pattern = (std::filesystem::temp_directory_path() / "indy-source-XXXXXX").string();
    // mkstemp replaces the XXXXXX in `pattern` with the name it created; a constructor cannot use
    // gtest assertions, so any failure aborts.
    const int out = mkstemp(pattern.data());
    if (out < 0 || write(out, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      std::abort();
    close(out);
    path_ = pattern;
    // A new read-only descriptor starts at offset 0, whereas the written one stands at the end;
    // O_CLOEXEC is the flag that the test later checks is still set.
    fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  }
  ~TempFile() {
    close(fd_);
    std::filesystem::remove(path_);
  }
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;
  int fd() const { return fd_; }

private:
  std::filesystem::path path_;
  int fd_ = -1;
};

struct ReadCase {
  std::size_t fileSize;
  std::size_t blockSize;
};

void PrintTo(const ReadCase &c, std::ostream *os) {
  *os << c.fileSize << " bytes in blocks of " << c.blockSize;
}

class FileBlockSourceTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(FileBlockSourceTest, FillsEveryBlockUntilTheEndWithTheFilesBytes) {
  const auto [fileSize, blockSize] = GetParam();
  const Bytes content = Content(fileSize);
  TempFile file(content);
  Bytes read;
  {
    FileBlockSource source(file.fd());
    Bytes block(blockSize);
    // A short read ends the loop; 3000 bytes in blocks of 1024 read 1024, 1024 and 952. When the
    // size is a multiple of the block, as with 2048, a final read of 0 ends it.
    for (;;) {
      const std::size_t n = source.Read(block);
      read.insert(read.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
      if (n < blockSize)
        break;
      // Stops a source that never returns a short block from looping without end.
      ASSERT_LE(read.size(), fileSize) << "more than the file";
    }
    // Once at the end, the source keeps reporting 0 rather than failing.
    EXPECT_EQ(source.Read(block), 0u) << "past the end";
  }
  EXPECT_TRUE(read == content) << "read " << read.size() << " of " << fileSize << " bytes";
  // F_GETFD on a closed descriptor returns -1, so getting FD_CLOEXEC back shows the source left it
  // open.
  EXPECT_EQ(fcntl(file.fd(), F_GETFD), FD_CLOEXEC) << "the descriptor stays open";
}

// The cases cover an empty file, the edge at 65536 and one byte past it in tiny blocks, and blocks
// as large as the whole file.
INSTANTIATE_TEST_SUITE_P(Sizes, FileBlockSourceTest,
                         ::testing::Values(ReadCase{0, 1024}, ReadCase{1, 1024},
                                           ReadCase{3000, 1024}, ReadCase{2048, 1024},
                                           ReadCase{65536, 1024}, ReadCase{65537, 8},
                                           ReadCase{200000, 65464}, ReadCase{131072, 65464},
                                           ReadCase{100000, 100000}),
                         [](const auto &info) {
                           // Parameter names may hold only letters, digits and underscores.
                           return "Bytes" + std::to_string(info.param.fileSize) + "In" +
                                  std::to_string(info.param.blockSize);
                         });

TEST(FileBlockSourceReadTest, StartsWhereTheDescriptorStands) {
  const Bytes content = Content(5000);
  TempFile file(content);
  // The source must begin at offset 1000, not rewind to the start.
  ASSERT_EQ(lseek(file.fd(), 1000, SEEK_SET), 1000);
  FileBlockSource source(file.fd());
  Bytes block(8);
  ASSERT_EQ(source.Read(block), 8u);
  EXPECT_TRUE(std::equal(block.begin(), block.end(), content.begin() + 1000));
}

TEST(FileBlockSourceReadTest, AFailedReadRaisesReadError) {
  // Reading a folder fails (EISDIR); so does any read of a closed descriptor.
  const int folder = open(std::filesystem::temp_directory_path().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  FileBlockSource source(folder);
  Bytes block(1024);
  EXPECT_THROW(source.Read(block), ReadError);
  // The source does not own the descriptor, so the test closes it.
  close(folder);
}

} // namespace
} // namespace Indy::TFTP
