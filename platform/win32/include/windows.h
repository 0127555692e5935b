/* The stand-in's umbrella header, as code written for the platform includes it. */
#ifndef WIN32_STANDIN_WINDOWS_H
#define WIN32_STANDIN_WINDOWS_H

#include "fileapi.h"
#include "globalmem.h"
#include "shellapi.h"
#include "sysinfoapi.h"
#include "winbase.h"
#include "windef.h"
#include "winerror.h"
#include "winuser.h"

#endif
