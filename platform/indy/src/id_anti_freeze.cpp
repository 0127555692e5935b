#include "indy/id_anti_freeze.h"

#include "vcl/registry.h"

namespace {
const bool registered = vcl::RegisterClass<TIdAntiFreeze>();
} // namespace
