#include "indy/id_trivial_ftp.h"

#include "vcl/registry.h"

namespace {
const bool registered = vcl::RegisterClass<TIdTrivialFTP>() &&
                        vcl::RegisterEvent<TObject *, TWorkMode, int>() &&
                        vcl::RegisterEvent<TObject *, TWorkMode>();
} // namespace

void TIdTrivialFTP::Put(const AnsiString &, const AnsiString &) {
  throw EIdException("TIdTrivialFTP.Put: the TFTP upload is not part of this build");
}
