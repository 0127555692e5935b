// Opening files for reading, their sizes, and the handles' life.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Handle values are numbers, never dereferenced.
HANDLE AsHandle(INT_PTR value) {
  // The integer only becomes the handle's bit pattern; the tests compare and pass these values but
  // never read through them.
  return reinterpret_cast<HANDLE>(value); // NOLINT(performance-no-int-to-ptr)
}
const HANDLE Invalid = INVALID_HANDLE_VALUE; // NOLINT(performance-no-int-to-ptr)

HANDLE OpenForReading(const std::string &name) {
  // Share mode 0 and OPEN_EXISTING: the file is not created. The tests below open one file twice
  // with this mode and expect both opens to succeed.
  return CreateFileA(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

class FileFolder : public ::testing::Test {
protected:
  // One folder serves the whole suite; mkdtemp overwrites the XXXXXX in the pattern's own buffer,
  // so afterwards the pattern holds the real name.
  static void SetUpTestSuite() {
    std::string pattern = ::testing::TempDir() + "file_api_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }
  static void TearDownTestSuite() { fs::remove_all(folder); }

  // Static, so every test in the suite, including the parameterised ones, shares it;
  // TearDownTestSuite removes it with all it holds.
  static inline fs::path folder;
};

enum class Kind { Sized, Missing, MissingFolder, EmptyName, OneSpace, Folder };

struct FileCase {
  const char *name;
  Kind kind;
  std::uint64_t size;  // for Kind::Sized
  DWORD error;         // for the others
  // Sparse cases use ftruncate, which sets the size without writing data, so files over 4 GiB cost
  // no disk space.
  bool sparse = false; // made by truncating, skipped where that is refused
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const FileCase &c, std::ostream *os) {
  *os << c.name;
}

class OpeningAndMeasuring : public FileFolder, public ::testing::WithParamInterface<FileCase> {
protected:
  // The name to open for the case, with the file made when there should be one.
  std::string Prepare(const FileCase &c) {
    const fs::path file = folder / c.name;
    switch (c.kind) {
    case Kind::Sized:
      if (c.sparse) {
        // On any failure (open or ftruncate) an empty name is returned, which the test turns into
        // a skip for sparse cases only.
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const bool made = fd >= 0 && ftruncate(fd, static_cast<off_t>(c.size)) == 0;
        if (fd >= 0)
          close(fd);
        if (!made)
          return {};
      } else {
        // Writes c.size bytes of 'x', so a regular file of exactly the wanted size exists.
        std::ofstream(file, std::ios::binary) << std::string(c.size, 'x');
      }
      return file.string();
    case Kind::Missing:
      return file.string();
    case Kind::MissingFolder:
      // The case's folder does not exist, so the parent of the name is missing.
      return (file / "firmware.bin").string();
    case Kind::EmptyName:
      return "";
    case Kind::OneSpace:
      return " ";
    case Kind::Folder:
      fs::create_directory(file);
      return file.string();
    }
    // Reached only for a value outside the enumerators.
    return {};
  }
};

TEST_P(OpeningAndMeasuring, GivesTheSizeOrTheReason) {
  const FileCase &c = GetParam();
  const std::string name = Prepare(c);
  if (c.sparse && name.empty())
    GTEST_SKIP() << "the file system refuses a file of " << c.size << " bytes";

  // Clearing the last error first keeps an error left by an earlier call from satisfying the
  // check.
  SetLastError(0);
  const HANDLE file = OpenForReading(name);
  if (c.kind != Kind::Sized) {
    EXPECT_EQ(file, Invalid);
    EXPECT_EQ(GetLastError(), c.error);
    return;
  }
  ASSERT_NE(file, Invalid) << GetLastError();
  EXPECT_NE(file, nullptr);

  // A preset value that every case's expected high half differs from, so the check proves
  // GetFileSize wrote it.
  DWORD high = 0xDEADBEEF;
  // A non-zero preset lets the check below prove GetFileSize clears the error on success. That
  // matters for FourGiB - 1: its low half is 0xFFFFFFFF, equal to INVALID_FILE_SIZE, and the
  // cleared error is what shows success. FourGiB + 5 gives low 5 and high 1.
  SetLastError(ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetFileSize(file, &high), static_cast<DWORD>(c.size));
  EXPECT_EQ(high, static_cast<DWORD>(c.size >> 32));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
  // Without a high pointer the low half is still returned.
  EXPECT_EQ(GetFileSize(file, nullptr), static_cast<DWORD>(c.size));
  EXPECT_EQ(CloseHandle(file), TRUE);
}

constexpr std::uint64_t FourGiB = std::uint64_t{1} << 32;

INSTANTIATE_TEST_SUITE_P(
    FileApi, OpeningAndMeasuring,
    ::testing::Values(FileCase{"ThreeThousandBytes", Kind::Sized, 3000, 0},
                      FileCase{"Empty", Kind::Sized, 0, 0},
                      FileCase{"OverFourGiB", Kind::Sized, FourGiB + 5, 0, true},
                      FileCase{"SizeThatLooksLikeAFailure", Kind::Sized, FourGiB - 1, 0, true},
                      FileCase{"Missing", Kind::Missing, 0, ERROR_FILE_NOT_FOUND},
                      FileCase{"MissingFolder", Kind::MissingFolder, 0, ERROR_PATH_NOT_FOUND},
                      FileCase{"EmptyName", Kind::EmptyName, 0, ERROR_PATH_NOT_FOUND},
                      FileCase{"OneSpace", Kind::OneSpace, 0, ERROR_FILE_NOT_FOUND},
                      FileCase{"Folder", Kind::Folder, 0, ERROR_ACCESS_DENIED}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FileFolder, OnlyReadingAnExistingFileIsSupported) {
  const fs::path file = folder / "created";
  constexpr DWORD CreateAlways = 2; // the platform's CREATE_ALWAYS
  SetLastError(0);
  // CREATE_ALWAYS is refused with ERROR_NOT_SUPPORTED, and no file may appear.
  EXPECT_EQ(CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CreateAlways,
                        FILE_ATTRIBUTE_NORMAL, nullptr),
            Invalid);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_FALSE(fs::exists(file));
}

// Handle values that do not name an open file: they fail and touch nothing.
TEST_F(FileFolder, HandlesThatAreNotOpenFilesFailWithoutClosingAnything) {
  const fs::path path = folder / "foreign";
  std::ofstream(path.string()).close();

  // Opened and closed, so this value once named a file and now must not.
  HANDLE closed = OpenForReading(path.string());
  ASSERT_NE(closed, Invalid);
  ASSERT_EQ(CloseHandle(closed), TRUE);
  // A descriptor of someone else, likely with the number the closed file had.
  const int foreign = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(foreign, 0);

  // A closed handle, the invalid value, null, the foreign descriptor's number and the number after
  // it. None of them was returned by an open that is still live.
  const HANDLE bogus[] = {closed, Invalid, nullptr, AsHandle(foreign), AsHandle(foreign + 1)};
  for (HANDLE handle : bogus) {
    SCOPED_TRACE(reinterpret_cast<INT_PTR>(handle));
    DWORD high = 7;
    SetLastError(0);
    EXPECT_EQ(GetFileSize(handle, &high), INVALID_FILE_SIZE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // On failure the high half is left as it was.
    EXPECT_EQ(high, 7u);
    SetLastError(0);
    EXPECT_EQ(CloseHandle(handle), FALSE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  // fcntl with F_GETFD returns -1 only if the descriptor was closed, which would mean CloseHandle
  // reached it.
  EXPECT_NE(fcntl(foreign, F_GETFD), -1) << "a foreign descriptor was closed";
  close(foreign);
}

TEST_F(FileFolder, OpenFilesHaveTheirOwnHandles) {
  const fs::path path = folder / "twice";
  std::ofstream(path.string()) << "abc";
  const HANDLE first = OpenForReading(path.string());
  const HANDLE second = OpenForReading(path.string());
  ASSERT_NE(first, Invalid);
  ASSERT_NE(second, Invalid);
  // Two opens of one file give distinct handles, so each can be closed alone.
  EXPECT_NE(first, second);
  EXPECT_EQ(CloseHandle(first), TRUE);
  EXPECT_EQ(GetFileSize(second, nullptr), 3u); // closing one leaves the other open
  EXPECT_EQ(CloseHandle(second), TRUE);
}

} // namespace
