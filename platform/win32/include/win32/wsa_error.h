// Translation of the C library's errno values into Windows Sockets error codes,
// for the stand-ins that wrap BSD socket calls.
#pragma once

namespace win32 {

int WsaErrorFromErrno(int error);

} // namespace win32
