// What an upgrade attempt is made of, the same in the window and on the command
// line: the settings of its search and upload, the texts it reports, and the
// deletion of the device's ARP entry that starts it.
#pragma once

#include <windows.h>

#include <string_view>

// The device search and password check wait this long for the replies.
constexpr DWORD SearchWaitMs = 500;

// The upload: the image goes to the device under this remote name, in blocks of
// this size when the device accepts the size, and fails after this long without a
// datagram from the device. (The window's form description gives its TFTP client
// the same block size and timeout.)
constexpr const char *RemoteFileName = "/";
constexpr int UploadBlockSize = 1024;
constexpr int UploadTimeoutMs = 4000;

constexpr const char *NoDeviceMessage = "There is no HX300 connected!";
constexpr const char *PasswordRefusedMessage = "Invalid Password !";

// The library's key mode: the scrambling key and password-request layout of the
// HX300 devices that both front ends talk to.
constexpr int32_t NaldKeyMode = 2;

// Has the system forget the hardware address of `address`, so that the device is
// reached at the one it has now: starts "arp.exe" hidden with " -d " and the
// address, and returns without waiting for it or looking at its result.
void DeleteArpEntry(std::string_view address);
