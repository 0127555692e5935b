// A module's resources. A module lists its string resources once, in the file
// that plays the part of its resource script:
//
//   BEGIN_STRING_TABLE()
//     STRING_RESOURCE(IDP_SOMETHING, "Text")
//   END_STRING_TABLE()
//
// The module's state finds the table when the module is loaded.
#pragma once

#include "afxstat_.h"

#define BEGIN_STRING_TABLE()                                                                       \
  extern "C" __attribute__((visibility("hidden")))                                                 \
  const AFX_STRING_RESOURCE afxModuleStringTable[] = {
#define STRING_RESOURCE(id, text) {id, text},
#define END_STRING_TABLE()                                                                         \
  { 0, nullptr }                                                                                   \
  }                                                                                                \
  ;
