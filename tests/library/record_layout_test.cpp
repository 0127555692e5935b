// The records are the interface between separately built programs: every field must
// sit at its byte offset with its width, in C++ and in C alike.
#include "nald.h"
#include "nald_header_check.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <span>
#include <string_view>

namespace {

// Holds a field's name, offset and width as the C++ compiler computes them; the name is the
// stringized "TYPE.member" text, and it is the key that FindField matches against the names the C
// translation unit reports.
struct FieldLayout {
  const char *name;
  std::size_t offset;
  std::size_t width;
};

// Stringizes the type and member into "TYPE.member" and takes offsetof and sizeof through the
// type's scope, so the measured width is whatever the header declares rather than a number typed
// here.
#define FIELD(type, field)                                                                         \
  FieldLayout {                                                                                    \
#type "." #field, offsetof(type, field), sizeof(type::field)                                   \
  }

// Pairs the compiler's measurement in actual with the expected offset and width written by hand;
// ExpectLayout compares the two.
struct FieldCase {
  FieldLayout actual;
  std::size_t offset;
  std::size_t width;
};

// The expected offsets run back to back with no gaps: DeviceName at 4 with 33 bytes ends at 37
// where SecondText starts, and 37 + 33 = 70 gives Setting70; KeyText at 96 with 104 bytes ends at
// 200, the DEVICE_CONFIG size. In the request, ProtocolPart at 53 + 768 = 821 is where EndOfRecord
// starts, and 821 + 3 = 824 is the record size; in the response, 24 + 772 = 796.
const FieldCase kFieldCases[] = {
    {FIELD(DEVICE_CONFIG, ConfigValue), 0, 4},     {FIELD(DEVICE_CONFIG, DeviceName), 4, 33},
    {FIELD(DEVICE_CONFIG, SecondText), 37, 33},    {FIELD(DEVICE_CONFIG, Setting70), 70, 1},
    {FIELD(DEVICE_CONFIG, Unnamed71), 71, 2},      {FIELD(DEVICE_CONFIG, Setting73), 73, 1},
    {FIELD(DEVICE_CONFIG, Setting74), 74, 1},      {FIELD(DEVICE_CONFIG, Setting75), 75, 1},
    {FIELD(DEVICE_CONFIG, Unnamed76), 76, 2},      {FIELD(DEVICE_CONFIG, Value78), 78, 2},
    {FIELD(DEVICE_CONFIG, Value80), 80, 2},        {FIELD(DEVICE_CONFIG, Value82), 82, 2},
    {FIELD(DEVICE_CONFIG, Value84), 84, 2},        {FIELD(DEVICE_CONFIG, Unnamed86), 86, 4},
    {FIELD(DEVICE_CONFIG, Setting90), 90, 1},      {FIELD(DEVICE_CONFIG, Setting91), 91, 1},
    {FIELD(DEVICE_CONFIG, Unnamed92), 92, 1},      {FIELD(DEVICE_CONFIG, Setting93), 93, 1},
    {FIELD(DEVICE_CONFIG, KeyLengthFlag), 94, 1},  {FIELD(DEVICE_CONFIG, Unnamed95), 95, 1},
    {FIELD(DEVICE_CONFIG, KeyText), 96, 104},

    {FIELD(NALD_REQUEST, TargetMac), 0, 6},        {FIELD(NALD_REQUEST, Protocol), 6, 1},
    {FIELD(NALD_REQUEST, Operation), 7, 1},        {FIELD(NALD_REQUEST, Reserved), 8, 33},
    {FIELD(NALD_REQUEST, Password), 41, 12},       {FIELD(NALD_REQUEST, ProtocolPart), 53, 768},
    {FIELD(NALD_REQUEST, EndOfRecord), 821, 3},

    {FIELD(NALD_RESPONSE, SourceIp), 0, 16},       {FIELD(NALD_RESPONSE, DeviceMac), 16, 6},
    {FIELD(NALD_RESPONSE, Protocol), 22, 1},       {FIELD(NALD_RESPONSE, Operation), 23, 1},
    {FIELD(NALD_RESPONSE, ProtocolPart), 24, 772},
};

#undef FIELD

// Fields inside the protocol parts: offsetof reaches them through the part's name.
#define PART_FIELD(type, path, width)                                                              \
  FieldLayout {                                                                                    \
#type "." #path, offsetof(type, path), width                                                   \
  }

// The width in these rows is the literal passed to PART_FIELD, so here only the offsets are really
// checked; the widths are checked against C's sizeof in CCompilerSeesTheSameRecords. The request
// parts overlay one another from 53 and the response parts from 24. Nested offsets add up:
// WdcpPart.Config sits at 53 + 3 = 56, so Value78 is at 56 + 78 = 134 and KeyText[0] at 56 + 96 =
// 152, with four 26-byte texts filling 104 bytes. DevicePart.Config starts at 24 + 4 = 28, and
// AddressText[0] at 28 + 200 = 228.
const FieldCase kPartFieldCases[] = {
    {PART_FIELD(NALD_REQUEST, IpSettingsPart.AddressText[0], 16), 53, 16},
    {PART_FIELD(NALD_REQUEST, IpSettingsPart.AddressText[1], 16), 69, 16},
    {PART_FIELD(NALD_REQUEST, IpSettingsPart.AddressText[2], 16), 85, 16},
    {PART_FIELD(NALD_REQUEST, BlockTransferPart.Block, 768), 53, 768},
    {PART_FIELD(NALD_REQUEST, WdcpPart.Unused, 3), 53, 3},
    {PART_FIELD(NALD_REQUEST, WdcpPart.Config, 200), 56, 200},
    {PART_FIELD(NALD_REQUEST, WdcpPart.Config.ConfigValue, 4), 56, 4},
    {PART_FIELD(NALD_REQUEST, WdcpPart.Config.DeviceName, 33), 60, 33},
    {PART_FIELD(NALD_REQUEST, WdcpPart.Config.SecondText, 33), 93, 33},
    {PART_FIELD(NALD_REQUEST, WdcpPart.Config.Value78, 2), 134, 2},
    {PART_FIELD(NALD_REQUEST, WdcpPart.Config.KeyLengthFlag, 1), 150, 1},
    {PART_FIELD(NALD_REQUEST, WdcpPart.Config.KeyText[0], 26), 152, 26},
    {PART_FIELD(NALD_REQUEST, WdcpPart.Config.KeyText[1], 26), 178, 26},
    {PART_FIELD(NALD_REQUEST, WdcpPart.Config.KeyText[2], 26), 204, 26},
    {PART_FIELD(NALD_REQUEST, WdcpPart.Config.KeyText[3], 26), 230, 26},
    {PART_FIELD(NALD_REQUEST, WdcpPart.Addresses, 12), 256, 12},

    {PART_FIELD(NALD_RESPONSE, DevicePart.InfoWord, 4), 24, 4},
    {PART_FIELD(NALD_RESPONSE, DevicePart.Config, 200), 28, 200},
    {PART_FIELD(NALD_RESPONSE, DevicePart.Config.ConfigValue, 4), 28, 4},
    {PART_FIELD(NALD_RESPONSE, DevicePart.Config.DeviceName, 33), 32, 33},
    {PART_FIELD(NALD_RESPONSE, DevicePart.Config.SecondText, 33), 65, 33},
    {PART_FIELD(NALD_RESPONSE, DevicePart.Config.Setting70, 1), 98, 1},
    {PART_FIELD(NALD_RESPONSE, DevicePart.Config.Setting75, 1), 103, 1},
    {PART_FIELD(NALD_RESPONSE, DevicePart.Config.Value78, 2), 106, 2},
    {PART_FIELD(NALD_RESPONSE, DevicePart.Config.Value84, 2), 112, 2},
    {PART_FIELD(NALD_RESPONSE, DevicePart.Config.KeyLengthFlag, 1), 122, 1},
    {PART_FIELD(NALD_RESPONSE, DevicePart.Config.KeyText[0], 26), 124, 26},
    {PART_FIELD(NALD_RESPONSE, DevicePart.Config.KeyText[1], 26), 150, 26},
    {PART_FIELD(NALD_RESPONSE, DevicePart.Config.KeyText[2], 26), 176, 26},
    {PART_FIELD(NALD_RESPONSE, DevicePart.Config.KeyText[3], 26), 202, 26},
    {PART_FIELD(NALD_RESPONSE, DevicePart.AddressText[0], 16), 228, 16},
    {PART_FIELD(NALD_RESPONSE, DevicePart.AddressText[1], 16), 244, 16},
    {PART_FIELD(NALD_RESPONSE, DevicePart.AddressText[2], 16), 260, 16},
    {PART_FIELD(NALD_RESPONSE, IpSettingsPart.Result, 2), 24, 2},
    {PART_FIELD(NALD_RESPONSE, IpSettingsPart.ResultDetail, 2), 26, 2},
    {PART_FIELD(NALD_RESPONSE, WdcpPart.Result, 4), 24, 4},
    {PART_FIELD(NALD_RESPONSE, WdcpPart.ResultDetail, 2), 28, 2},
    {PART_FIELD(NALD_RESPONSE, BlockTransferPart.Result, 2), 24, 2},
    {PART_FIELD(NALD_RESPONSE, BlockTransferPart.ResultDetail, 2), 26, 2},
    {PART_FIELD(NALD_RESPONSE, BlockTransferPart.Block, 768), 28, 768},
};

#undef PART_FIELD

// Searches both tables in order for an exact name match; the first match wins, so a name listed in
// both tables resolves to the kFieldCases row, and an unlisted name gives nullptr.
const FieldCase *FindField(std::string_view name) {
  using Table = std::span<const FieldCase>;
  // Wrapping both arrays as spans lets tables of different lengths share one loop.
  for (const Table table : {Table(kFieldCases), Table(kPartFieldCases)}) {
    for (const FieldCase &field : table) {
      if (name == field.actual.name) {
        return &field;
      }
    }
  }
  return nullptr;
}

// SCOPED_TRACE puts the field's name on any failure, since one loop checks many rows.
void ExpectLayout(const FieldCase &field) {
  SCOPED_TRACE(field.actual.name);
  EXPECT_EQ(field.actual.offset, field.offset);
  EXPECT_EQ(field.actual.width, field.width);
}

// An alignment of 1 means a record may start at any byte, so the sizes are the plain sums of the
// field widths above, with no tail padding.
TEST(RecordLayoutTest, RecordSizes) {
  EXPECT_EQ(sizeof(NALD_REQUEST), 824u);
  EXPECT_EQ(sizeof(NALD_RESPONSE), 796u);
  EXPECT_EQ(sizeof(DEVICE_CONFIG), 200u);
  EXPECT_EQ(alignof(NALD_REQUEST), 1u);
  EXPECT_EQ(alignof(NALD_RESPONSE), 1u);
}

TEST(RecordLayoutTest, EveryFieldAtItsOffsetWithItsWidth) {
  for (const FieldCase &field : kFieldCases) {
    ExpectLayout(field);
  }
}

TEST(RecordLayoutTest, EveryProtocolPartFieldAtItsOffsetWithItsWidth) {
  for (const FieldCase &field : kPartFieldCases) {
    ExpectLayout(field);
  }
}

// These numbers are the values that both sides of the interface exchange; the error codes are
// negative, and only the codes listed here are pinned.
TEST(RecordLayoutTest, ProtocolIdsAndResultCodes) {
  EXPECT_EQ(APDP, 0x11);
  EXPECT_EQ(ConfigQuery, 0x12);
  EXPECT_EQ(IpSettings, 0x21);
  EXPECT_EQ(WDCP, 0x41);
  EXPECT_EQ(BlockTransfer, 0x60);
  EXPECT_EQ(BareCommand, 0xA0);
  EXPECT_EQ(NALD_OK, 0);
  EXPECT_EQ(NALD_ERR_UNSUPPORTED_VERSION, -3);
  EXPECT_EQ(NALD_ERR_ADAPTER_INFO, -4);
  EXPECT_EQ(NALD_ERR_NO_INTERFACE, -5);
  EXPECT_EQ(NALD_ERR_SEND_FAILED, -6);
  EXPECT_EQ(NALD_ERR_SOCKET, -8);
  EXPECT_EQ(NALD_ERR_PROTOCOL, -9);
  EXPECT_EQ(NALD_ERR_NO_RESPONSE, -15);
}

// The header compiled as C gives the same layout and ids as compiled as C++.
TEST(RecordLayoutTest, CCompilerSeesTheSameRecords) {
  std::size_t request = 0;
  std::size_t response = 0;
  std::size_t config = 0;
  // The count is the length of the C table, and the three sizes are what sizeof gives in C.
  const std::size_t count = NaldCRecordSizes(&request, &response, &config);
  EXPECT_EQ(request, sizeof(NALD_REQUEST));
  EXPECT_EQ(response, sizeof(NALD_RESPONSE));
  EXPECT_EQ(config, sizeof(DEVICE_CONFIG));

  const NaldCField *fields = NaldCRecordFields();
  // Every field the C side lists must appear in a C++ table; the ASSERT ends the test on an
  // unknown name because known is dereferenced on the next line.
  for (std::size_t i = 0; i < count; ++i) {
    const FieldCase *known = FindField(fields[i].name);
    ASSERT_NE(known, nullptr) << fields[i].name << " is not in the C++ tables";
    EXPECT_EQ(fields[i].offset, known->actual.offset) << fields[i].name;
    EXPECT_EQ(fields[i].width, known->actual.width) << fields[i].name;
  }

  // Same order as the array inside NaldCProtocolId, whose valid indexes are 0 to 5, the range of
  // this loop.
  const int ids[] = {APDP, ConfigQuery, IpSettings, WDCP, BlockTransfer, BareCommand};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(NaldCProtocolId(i), ids[i]);
  }
  // At run time the function only reports that its pointers stayed null; the real check is that
  // its assignments compiled as C.
  EXPECT_EQ(NaldCExportTypesMatch(), 1);
}

} // namespace
