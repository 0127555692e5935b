// The library's resource ids.
#pragma once

// "Windows sockets initialization failed."
#define IDP_SOCKETS_INIT_FAILED 101
