// Files opened for reading, known to the caller by handles of their own.
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The open files by handle value. Handle values count up in steps of 4 from a
// value far from null and INVALID_HANDLE_VALUE and are never used twice, so a
// handle that was closed, or any made-up value, finds nothing here and can never
// reach a descriptor that belongs to someone else.
struct FileTable {
  std::mutex mutex;
  std::map<std::uintptr_t, int> descriptors;
  std::uintptr_t next = 0x1000;
};

FileTable &Files() {
  static FileTable table;
  return table;
}

// Whether the folder that should hold the file exists; if it does, the file
// itself is what is missing.
bool FolderExists(const std::string &name) {
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos)
    return true; // the current directory
  const std::string folder = slash == 0 ? std::string("/") : name.substr(0, slash);
  struct stat info {};
  return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

DWORD ErrorForOpen(int error, const char *name) {
  switch (error) {
  case ENOENT:
    return FolderExists(name) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
  case ENOTDIR:
  case ELOOP:
  case ENAMETOOLONG:
    return ERROR_PATH_NOT_FOUND;
  case ENOMEM:
    return ERROR_NOT_ENOUGH_MEMORY;
  default:
    return ERROR_ACCESS_DENIED;
  }
}

// A handle is a number that is never dereferenced.
HANDLE AsHandle(std::uintptr_t value) {
  return reinterpret_cast<HANDLE>(value); // NOLINT(performance-no-int-to-ptr)
}

HANDLE Invalid(DWORD error) {
  SetLastError(error);
  return AsHandle(static_cast<std::uintptr_t>(-1)); // INVALID_HANDLE_VALUE
}

} // namespace

extern "C" {

HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD, LPSECURITY_ATTRIBUTES,
                          DWORD dwCreationDisposition, DWORD, HANDLE) {
  // The share mode has no counterpart here (the system has no mandatory file
  // locks); attributes and the template only matter for files being created.
  if (dwDesiredAccess != GENERIC_READ || dwCreationDisposition != OPEN_EXISTING)
    return Invalid(ERROR_NOT_SUPPORTED);
  if (lpFileName == nullptr || *lpFileName == '\0')
    return Invalid(ERROR_PATH_NOT_FOUND);

  // Without O_NONBLOCK, opening a named pipe would wait for a writer.
  const int fd = open(lpFileName, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    try {
      return Invalid(ErrorForOpen(errno, lpFileName));
    } catch (const std::bad_alloc &) {
      return Invalid(ERROR_NOT_ENOUGH_MEMORY);
    }
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(fd); // a folder is not a file to read
    return Invalid(ERROR_ACCESS_DENIED);
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  FileTable &files = Files();
  std::lock_guard lock(files.mutex);
  const std::uintptr_t handle = files.next;
  try {
    files.descriptors.emplace(handle, fd);
  } catch (const std::bad_alloc &) {
    close(fd);
    return Invalid(ERROR_NOT_ENOUGH_MEMORY);
  }
  files.next += 4;
  return AsHandle(handle);
}

DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  FileTable &files = Files();
  std::lock_guard lock(files.mutex); // keeps the descriptor open while it is asked
  const auto it = files.descriptors.find(reinterpret_cast<std::uintptr_t>(hFile));
  struct stat info {};
  if (it == files.descriptors.end() || fstat(it->second, &info) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_FILE_SIZE;
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (lpFileSizeHigh != nullptr)
    *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
  // A low part that equals INVALID_FILE_SIZE is told from a failure by this.
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(size);
}

BOOL WINAPI CloseHandle(HANDLE hObject) {
  FileTable &files = Files();
  std::lock_guard lock(files.mutex);
  const auto it = files.descriptors.find(reinterpret_cast<std::uintptr_t>(hObject));
  if (it == files.descriptors.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  close(it->second);
  files.descriptors.erase(it);
  return TRUE;
}

} // extern "C"
