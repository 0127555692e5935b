/* The library's header is the contract with C callers too: this translation unit is
 * compiled as C, and it reports the record layout as the C compiler sees it, so that
 * a test can compare it with the layout that the C++ code was built with. */
#include "nald.h"

#include "nald_header_check.h"

#define NALD_C_FIELD(type, field)                                                                  \
  { #type "." #field, offsetof(type, field), sizeof(((type *)0)->field) }

static const NaldCField kFields[] = {
    NALD_C_FIELD(DEVICE_CONFIG, ConfigValue),
    NALD_C_FIELD(DEVICE_CONFIG, DeviceName),
    NALD_C_FIELD(DEVICE_CONFIG, SecondText),
    NALD_C_FIELD(DEVICE_CONFIG, Setting70),
    NALD_C_FIELD(DEVICE_CONFIG, Value78),
    NALD_C_FIELD(DEVICE_CONFIG, KeyLengthFlag),
    NALD_C_FIELD(DEVICE_CONFIG, KeyText),
    NALD_C_FIELD(NALD_REQUEST, TargetMac),
    NALD_C_FIELD(NALD_REQUEST, Protocol),
    NALD_C_FIELD(NALD_REQUEST, Operation),
    NALD_C_FIELD(NALD_REQUEST, Password),
    NALD_C_FIELD(NALD_REQUEST, IpSettingsPart.AddressText[0]),
    NALD_C_FIELD(NALD_REQUEST, BlockTransferPart.Block),
    NALD_C_FIELD(NALD_REQUEST, WdcpPart.Config),
    NALD_C_FIELD(NALD_REQUEST, WdcpPart.Addresses),
    NALD_C_FIELD(NALD_RESPONSE, SourceIp),
    NALD_C_FIELD(NALD_RESPONSE, DeviceMac),
    NALD_C_FIELD(NALD_RESPONSE, DevicePart.Config),
    NALD_C_FIELD(NALD_RESPONSE, DevicePart.AddressText[0]),
    NALD_C_FIELD(NALD_RESPONSE, WdcpPart.Result),
    NALD_C_FIELD(NALD_RESPONSE, WdcpPart.ResultDetail),
    NALD_C_FIELD(NALD_RESPONSE, BlockTransferPart.Block),
};

/* The exports as a C caller names them, with C linkage and the declared types. */
typedef int32_t (*NaldInitFunction)(const char *, HWND, UINT, int32_t);
typedef int32_t (*NaldSendDataFunction)(const NALD_REQUEST *);
typedef int32_t (*NaldGetDataFunction)(NALD_RESPONSE *);
typedef int32_t (*NaldTerminateFunction)(void);

size_t NaldCRecordSizes(size_t *request, size_t *response, size_t *config) {
  *request = sizeof(NALD_REQUEST);
  *response = sizeof(NALD_RESPONSE);
  *config = sizeof(DEVICE_CONFIG);
  return sizeof kFields / sizeof kFields[0];
}

const NaldCField *NaldCRecordFields(void) { return kFields; }

int NaldCProtocolId(int index) {
  static const enum NALD_PROTOCOL_ID ids[] = {APDP, ConfigQuery, IpSettings,
                                              WDCP, BlockTransfer, BareCommand};
  return ids[index];
}

int NaldCExportTypesMatch(void) {
  /* Compiles only while the declarations have the types of a C caller's pointers. */
  NaldInitFunction init = 0;
  NaldSendDataFunction send = 0;
  NaldGetDataFunction get = 0;
  NaldTerminateFunction terminate = 0;
  (void)sizeof(init = &NALD_Init);
  (void)sizeof(send = &NALD_SendData);
  (void)sizeof(get = &NALD_GetData);
  (void)sizeof(terminate = &NALD_Terminate);
  return init == 0 && send == 0 && get == 0 && terminate == 0;
}
