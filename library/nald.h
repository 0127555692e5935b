/* NALD: finds HX300 wireless bridges on the local network and has a device check
 * its administrator password.
 *
 * This header is the contract between the library and its callers: the four
 * exports, the byte-packed request and response records with their exact offsets,
 * the protocol ids and the result codes. It is valid C and C++. */
#ifndef NALD_H
#define NALD_H

#include <stddef.h>
#include <stdint.h>
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(NALD_BUILDING_LIBRARY)
#define NALD_API __attribute__((visibility("default")))
#else
#define NALD_API
#endif

/* Protocol ids: the Protocol byte of both records and byte 4 of every packet. */
enum NALD_PROTOCOL_ID {
  APDP = 0x11,          /* discovery */
  ConfigQuery = 0x12,   /* configuration query */
  IpSettings = 0x21,    /* address settings */
  WDCP = 0x41,          /* configuration and password check */
  BlockTransfer = 0x60, /* 768-byte block transfer */
  BareCommand = 0xA0    /* command without payload; never answered */
};

/* Results of the exports. */
enum NALD_RESULT_CODE {
  NALD_OK = 0,
  NALD_ERR_UNSUPPORTED_VERSION = -3, /* NALD_Init: the system version is not supported */
  NALD_ERR_ADAPTER_INFO = -4,        /* NALD_Init: adapter or interface information unavailable */
  NALD_ERR_NO_INTERFACE = -5,        /* NALD_Init: no usable network interface */
  NALD_ERR_SEND_FAILED = -6,         /* NALD_SendData: the broadcast failed; socket closed */
  NALD_ERR_SOCKET = -8,              /* NALD_Init: already started, or the socket could not be
                                        opened; NALD_SendData: not started */
  NALD_ERR_PROTOCOL = -9,            /* NALD_SendData: protocol id not handled */
  NALD_ERR_NO_RESPONSE = -15         /* NALD_GetData: no response record waiting */
};

/* wParam values of the notification message given to NALD_Init. */
enum NALD_NOTIFICATION {
  NALD_NOTIFY_RESPONSE = 1,      /* sent: one response record has been queued */
  NALD_NOTIFY_RECEIVE_ERROR = -7 /* posted: a receive on the socket failed */
};

#define NALD_REQUEST_SIZE 824
#define NALD_RESPONSE_SIZE 796
#define DEVICE_CONFIG_SIZE 200
#define NALD_MAC_SIZE 6
#define NALD_IP_TEXT_SIZE 16
#define NALD_PASSWORD_SIZE 12
#define NALD_BLOCK_SIZE 768
#define NALD_KEY_TEXT_SIZE 26
#define NALD_KEY_COUNT 4

#pragma pack(push, 1)

/* The device's configuration, as both records hold it. Numbers are in host order
 * except ConfigValue of a response, which is as received (network order). */
typedef struct DEVICE_CONFIG {
  uint32_t ConfigValue;  /*   0 */
  char DeviceName[33];   /*   4 */
  char SecondText[33];   /*  37 */
  uint8_t Setting70;     /*  70 */
  uint8_t Unnamed71[2];  /*  71 */
  uint8_t Setting73;     /*  73 */
  uint8_t Setting74;     /*  74 */
  uint8_t Setting75;     /*  75 */
  uint8_t Unnamed76[2];  /*  76 */
  uint16_t Value78;      /*  78 */
  uint16_t Value80;      /*  80 */
  uint16_t Value82;      /*  82 */
  uint16_t Value84;      /*  84 */
  uint8_t Unnamed86[4];  /*  86 */
  uint8_t Setting90;     /*  90 */
  uint8_t Setting91;     /*  91 */
  uint8_t Unnamed92;     /*  92 */
  uint8_t Setting93;     /*  93 */
  uint8_t KeyLengthFlag; /*  94: nonzero: 13-byte keys; zero: 5-byte keys */
  uint8_t Unnamed95;     /*  95 */
  char KeyText[NALD_KEY_COUNT][NALD_KEY_TEXT_SIZE]; /* 96: hex text of each key */
} DEVICE_CONFIG;

/* One request, filled by the caller and read by NALD_SendData during the call. */
typedef struct NALD_REQUEST {
  uint8_t TargetMac[NALD_MAC_SIZE];     /*   0: the device addressed */
  uint8_t Protocol;                     /*   6 */
  uint8_t Operation;                    /*   7 */
  uint8_t Reserved[33];                 /*   8: not read; callers clear it */
  uint8_t Password[NALD_PASSWORD_SIZE]; /* 41: exactly 12 bytes travel, no terminator needed */
  union {                               /*  53: the protocol part */
    struct {                            /* IpSettings, read when Operation is 0x10 */
      char AddressText[3][NALD_IP_TEXT_SIZE];
    } IpSettingsPart;
    struct { /* BlockTransfer, read when Operation is 0x10 */
      uint8_t Block[NALD_BLOCK_SIZE];
    } BlockTransferPart;
    struct {                 /* WDCP */
      uint8_t Unused[3];     /*  53 */
      DEVICE_CONFIG Config;  /*  56 */
      uint8_t Addresses[12]; /* 256: three IPv4 addresses, network order */
    } WdcpPart;
    uint8_t ProtocolPart[NALD_BLOCK_SIZE];
  };
  uint8_t EndOfRecord[3]; /* 821: not read */
} NALD_REQUEST;

/* One accepted reply, as NALD_GetData hands it out. Fields that the reply's
 * protocol does not fill are zero. */
typedef struct NALD_RESPONSE {
  char SourceIp[NALD_IP_TEXT_SIZE];           /*   0: dotted-decimal text of the reply's source */
  uint8_t DeviceMac[NALD_MAC_SIZE];           /*  16: the replying device */
  uint8_t Protocol;                           /*  22 */
  uint8_t Operation;                          /*  23 */
  union {                                     /*  24: the protocol part */
    struct {                                  /* APDP and ConfigQuery */
      uint8_t InfoWord[4];                    /*  24: as received */
      DEVICE_CONFIG Config;                   /*  28 */
      char AddressText[3][NALD_IP_TEXT_SIZE]; /* 228, 244, 260 */
    } DevicePart;
    struct {                 /* IpSettings */
      uint16_t Result;       /*  24 */
      uint16_t ResultDetail; /*  26 */
    } IpSettingsPart;
    struct {                 /* WDCP */
      uint32_t Result;       /*  24: 0 means accepted */
      uint16_t ResultDetail; /*  28 */
    } WdcpPart;
    struct {                          /* BlockTransfer */
      uint16_t Result;                /*  24 */
      uint16_t ResultDetail;          /*  26 */
      uint8_t Block[NALD_BLOCK_SIZE]; /* 28: filled when Operation is 0x30 */
    } BlockTransferPart;
    uint8_t ProtocolPart[772];
  };
} NALD_RESPONSE;

#pragma pack(pop)

#ifdef __cplusplus
#define NALD_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define NALD_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Every field's offset and width: the layout is the contract between separately
 * built programs, so the compiler checks each byte position. */
#define NALD_FIELD_SIZE(type, field) sizeof(((type *)0)->field)
#define NALD_CHECK_FIELD(type, field, offset, width)                                               \
  NALD_STATIC_ASSERT(offsetof(type, field) == (offset), #type "." #field " offset");               \
  NALD_STATIC_ASSERT(NALD_FIELD_SIZE(type, field) == (width), #type "." #field " width")

NALD_STATIC_ASSERT(sizeof(DEVICE_CONFIG) == DEVICE_CONFIG_SIZE, "DEVICE_CONFIG is 200 bytes");
NALD_STATIC_ASSERT(sizeof(NALD_REQUEST) == NALD_REQUEST_SIZE, "NALD_REQUEST is 824 bytes");
NALD_STATIC_ASSERT(sizeof(NALD_RESPONSE) == NALD_RESPONSE_SIZE, "NALD_RESPONSE is 796 bytes");

NALD_CHECK_FIELD(DEVICE_CONFIG, ConfigValue, 0, 4);
NALD_CHECK_FIELD(DEVICE_CONFIG, DeviceName, 4, 33);
NALD_CHECK_FIELD(DEVICE_CONFIG, SecondText, 37, 33);
NALD_CHECK_FIELD(DEVICE_CONFIG, Setting70, 70, 1);
NALD_CHECK_FIELD(DEVICE_CONFIG, Unnamed71, 71, 2);
NALD_CHECK_FIELD(DEVICE_CONFIG, Setting73, 73, 1);
NALD_CHECK_FIELD(DEVICE_CONFIG, Setting74, 74, 1);
NALD_CHECK_FIELD(DEVICE_CONFIG, Setting75, 75, 1);
NALD_CHECK_FIELD(DEVICE_CONFIG, Unnamed76, 76, 2);
NALD_CHECK_FIELD(DEVICE_CONFIG, Value78, 78, 2);
NALD_CHECK_FIELD(DEVICE_CONFIG, Value80, 80, 2);
NALD_CHECK_FIELD(DEVICE_CONFIG, Value82, 82, 2);
NALD_CHECK_FIELD(DEVICE_CONFIG, Value84, 84, 2);
NALD_CHECK_FIELD(DEVICE_CONFIG, Unnamed86, 86, 4);
NALD_CHECK_FIELD(DEVICE_CONFIG, Setting90, 90, 1);
NALD_CHECK_FIELD(DEVICE_CONFIG, Setting91, 91, 1);
NALD_CHECK_FIELD(DEVICE_CONFIG, Unnamed92, 92, 1);
NALD_CHECK_FIELD(DEVICE_CONFIG, Setting93, 93, 1);
NALD_CHECK_FIELD(DEVICE_CONFIG, KeyLengthFlag, 94, 1);
NALD_CHECK_FIELD(DEVICE_CONFIG, Unnamed95, 95, 1);
NALD_CHECK_FIELD(DEVICE_CONFIG, KeyText, 96, 104);

NALD_CHECK_FIELD(NALD_REQUEST, TargetMac, 0, 6);
NALD_CHECK_FIELD(NALD_REQUEST, Protocol, 6, 1);
NALD_CHECK_FIELD(NALD_REQUEST, Operation, 7, 1);
NALD_CHECK_FIELD(NALD_REQUEST, Reserved, 8, 33);
NALD_CHECK_FIELD(NALD_REQUEST, Password, 41, 12);
NALD_CHECK_FIELD(NALD_REQUEST, ProtocolPart, 53, 768);
NALD_CHECK_FIELD(NALD_REQUEST, IpSettingsPart.AddressText, 53, 48);
NALD_CHECK_FIELD(NALD_REQUEST, IpSettingsPart.AddressText[1], 69, 16);
NALD_CHECK_FIELD(NALD_REQUEST, IpSettingsPart.AddressText[2], 85, 16);
NALD_CHECK_FIELD(NALD_REQUEST, BlockTransferPart.Block, 53, 768);
NALD_CHECK_FIELD(NALD_REQUEST, WdcpPart.Unused, 53, 3);
NALD_CHECK_FIELD(NALD_REQUEST, WdcpPart.Config, 56, 200);
NALD_CHECK_FIELD(NALD_REQUEST, WdcpPart.Config.KeyText[1], 178, 26);
NALD_CHECK_FIELD(NALD_REQUEST, WdcpPart.Config.KeyText[2], 204, 26);
NALD_CHECK_FIELD(NALD_REQUEST, WdcpPart.Config.KeyText[3], 230, 26);
NALD_CHECK_FIELD(NALD_REQUEST, WdcpPart.Addresses, 256, 12);
NALD_CHECK_FIELD(NALD_REQUEST, EndOfRecord, 821, 3);

NALD_CHECK_FIELD(NALD_RESPONSE, SourceIp, 0, 16);
NALD_CHECK_FIELD(NALD_RESPONSE, DeviceMac, 16, 6);
NALD_CHECK_FIELD(NALD_RESPONSE, Protocol, 22, 1);
NALD_CHECK_FIELD(NALD_RESPONSE, Operation, 23, 1);
NALD_CHECK_FIELD(NALD_RESPONSE, ProtocolPart, 24, 772);
NALD_CHECK_FIELD(NALD_RESPONSE, DevicePart.InfoWord, 24, 4);
NALD_CHECK_FIELD(NALD_RESPONSE, DevicePart.Config, 28, 200);
NALD_CHECK_FIELD(NALD_RESPONSE, DevicePart.Config.DeviceName, 32, 33);
NALD_CHECK_FIELD(NALD_RESPONSE, DevicePart.Config.KeyText[0], 124, 26);
NALD_CHECK_FIELD(NALD_RESPONSE, DevicePart.Config.KeyText[3], 202, 26);
NALD_CHECK_FIELD(NALD_RESPONSE, DevicePart.AddressText, 228, 48);
NALD_CHECK_FIELD(NALD_RESPONSE, DevicePart.AddressText[1], 244, 16);
NALD_CHECK_FIELD(NALD_RESPONSE, DevicePart.AddressText[2], 260, 16);
NALD_CHECK_FIELD(NALD_RESPONSE, IpSettingsPart.Result, 24, 2);
NALD_CHECK_FIELD(NALD_RESPONSE, IpSettingsPart.ResultDetail, 26, 2);
NALD_CHECK_FIELD(NALD_RESPONSE, WdcpPart.Result, 24, 4);
NALD_CHECK_FIELD(NALD_RESPONSE, WdcpPart.ResultDetail, 28, 2);
NALD_CHECK_FIELD(NALD_RESPONSE, BlockTransferPart.Result, 24, 2);
NALD_CHECK_FIELD(NALD_RESPONSE, BlockTransferPart.ResultDetail, 26, 2);
NALD_CHECK_FIELD(NALD_RESPONSE, BlockTransferPart.Block, 28, 768);

#undef NALD_CHECK_FIELD
#undef NALD_FIELD_SIZE

/* Starts the library: stores the window and message number for notifications and
 * the key mode (its low 16 bits), finds the local interfaces and opens the
 * broadcast socket. `identification` is not examined (null is accepted).
 * Returns 0, -3, -4, -5 or -8. */
NALD_API int32_t NALD_Init(const char *identification, HWND window, UINT message, int32_t keyMode);

/* Builds the request's packet and broadcasts it to port 4000. The request is read
 * only during the call. Returns 0, -6, -8 or -9. */
NALD_API int32_t NALD_SendData(const NALD_REQUEST *request);

/* Copies the oldest waiting response record (796 bytes) to `response` and removes
 * it from the queue. Returns 0, or -15 when none waits (memory left untouched). */
NALD_API int32_t NALD_GetData(NALD_RESPONSE *response);

/* Closes the socket and discards waiting records. Always returns 0. */
NALD_API int32_t NALD_Terminate(void);

#ifdef __cplusplus
}
#endif

#endif
