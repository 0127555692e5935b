// The library's string resources.
#include "resource.h"

#include <afxres.h>

BEGIN_STRING_TABLE()
STRING_RESOURCE(IDP_SOCKETS_INIT_FAILED, "Windows sockets initialization failed.")
END_STRING_TABLE()
