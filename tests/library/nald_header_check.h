/* What the C translation unit reports about the records as C sees them. */
#ifndef NALD_HEADER_CHECK_H
#define NALD_HEADER_CHECK_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct NaldCField {
  const char *name;
  size_t offset;
  size_t width;
} NaldCField;

/* Stores the three record sizes and returns the number of fields listed. */
size_t NaldCRecordSizes(size_t *request, size_t *response, size_t *config);
const NaldCField *NaldCRecordFields(void);
/* The protocol ids in the order APDP, ConfigQuery, IpSettings, WDCP, BlockTransfer,
 * BareCommand. */
int NaldCProtocolId(int index);
/* 1 when the exports' declarations assign to C function pointers of their types. */
int NaldCExportTypesMatch(void);

#ifdef __cplusplus
}
#endif

#endif
