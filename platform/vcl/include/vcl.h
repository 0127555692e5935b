// The class library, as a program on it includes it.
#pragma once

#include <windows.h>

#include "vcl/ansi_string.h"
#include "vcl/classes.h"
#include "vcl/controls.h"
#include "vcl/dialogs.h"
#include "vcl/exceptions.h"
#include "vcl/ext_ctrls.h"
#include "vcl/forms.h"
#include "vcl/graphics.h"
#include "vcl/ini_files.h"
#include "vcl/std_ctrls.h"
#include "vcl/sys_utils.h"
#include "vcl/types.h"
