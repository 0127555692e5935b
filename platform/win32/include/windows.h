/* The stand-in's umbrella header, as code written for the platform includes it. */
#ifndef WIN32_STANDIN_WINDOWS_H
#define WIN32_STANDIN_WINDOWS_H

#include "windef.h"
#include "winerror.h"
#include "winbase.h"
#include "winuser.h"
#include "sysinfoapi.h"
#include "globalmem.h"

#endif
