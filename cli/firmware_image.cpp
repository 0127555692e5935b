#include "firmware_image.h"

#include "failure.h"

#include <windows.h>

#include <QCryptographicHash>
#include <QFile>

namespace {

std::string OpenFailure(DWORD error) {
  switch (error) {
  case ERROR_FILE_NOT_FOUND:
    return "no such file";
  case ERROR_PATH_NOT_FOUND:
    return "no such folder";
  case ERROR_ACCESS_DENIED:
    return "not a readable file";
  default:
    return "error " + std::to_string(error);
  }
}

} // namespace

FirmwareImage CheckImage(const std::string &path) {
  FirmwareImage image{path, 0, {}};
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) // NOLINT(performance-no-int-to-ptr): a handle value
    throw Failure(ExitCode::ImageUnusable,
                  "cannot open the image " + path + ": " + OpenFailure(GetLastError()));
  DWORD high = 0;
  const DWORD low = GetFileSize(file, &high);
  CloseHandle(file);
  image.size = (static_cast<std::uint64_t>(high) << 32) | low;
  if (image.size == 0)
    throw Failure(ExitCode::ImageUnusable, "the image " + path + " is empty");

  QFile contents(QString::fromLocal8Bit(path.c_str()));
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!contents.open(QIODevice::ReadOnly) || !hash.addData(&contents))
    throw Failure(ExitCode::ImageUnusable, "cannot read the image " + path);
  image.sha256 = hash.result().toHex().toStdString();
  return image;
}
