#pragma once
// The one request record of the device protocol. A caller fills op, sub and the payload view
// of the operation, then calls DeviceWrite or DeviceRead (holding DeviceLinkLock around both
// when it fills the record itself, so that no other request slips in between); a read writes
// its answer back into the same view.
#include <cstdint>

#include "device/DeviceTransport.h"
#include "device/records/MacroRecords.h"

// Operation numbers (writes; a read request carries the number with OpReadFlag set).
enum DeviceOp : BYTE {
    ReqOpenByVidPid = 0,
    ReqBleRegister = 1,
    ReqStatus = 1, // read: status of the mouse
    OpSetProfileSetting = 2,
    OpSetReportRate = 3,
    OpSetButton = 4,
    OpSetExtraButton = 5,
    OpSetDpiTable = 6,
    OpSetDpiColors = 7,
    OpSetMacro = 8,
    OpSetLighting = 9,
    OpSetMisc = 10,
    OpSetBlock70 = 0x70,
    OpSetBlock71 = 0x71,
    ReqCloseDevice = 128,
    ReqBleQuery = 129,
};

// Sub-operations of operation 2.
enum ProfileSettingSub : BYTE {
    SubProfileStamp = 1,
    SubActiveProfile = 2,
    SubSleepTime = 3,
    SubPowerDownTime = 4,
    SubSensorFlags = 5,
    SubLodCode = 6,
    SubChargeCount = 7, // read only
};

struct OpenByIdView {
    char productName[100];
    int productId;
    int vendorId;
};

struct BleRegisterView {
    const char* deviceNames; // UTF-8, joined by commas
    int windowHandle;
    int messageNumber;
};

struct StatusView {
    int online;
    int battery;    // bit 7 charging, bits 0-6 percent
    int sensorType;
};

struct ProfileSettingView {
    BYTE profile;            // stamp index (sub 1) or active profile (sub 2)
    uint16_t stamps[4];
    uint16_t sleepTime;      // seconds
    uint16_t powerDownTime;  // seconds
    BYTE sensorFlags;        // bit 0 straight line, bit 1 ripple control, bit 7 smooth line
    BYTE lodCode;
    BYTE chargeCount;        // read answer of sub 7
};

struct RateView {
    BYTE rateCode; // poll interval 1, 2, 4 or 8
};

struct ButtonEntryView {
    BYTE index;
    BYTE entry[4];
    int extra; // 0: operation 4, non-zero: operation 5
};

struct DpiTableView {
    BYTE enabledMask;  // bit n: level n enabled
    int dpiValues[8];
    BYTE currentLevel; // counted from 1
    int levelCodes;    // level n in bits 2n and 2n+1
};

struct DpiColorView {
    int colours[8]; // 0x00BBGGRR
};

struct MacroUploadView {
    BYTE slot;
    MacroStepData steps;
    int slotFlag; // non-zero limits the slot to 0 or 1
};

struct LightingView {
    BYTE header;        // lighting mode code, bit 6 intelligent power saving
    BYTE unused;
    BYTE speed;
    BYTE direction;
    BYTE invBrightness; // 6 minus brightness
    BYTE colourMask;    // bit n: colour n enabled
    uint16_t modeMask;
    int colours[7];     // 0x00BBGGRR
};

struct MiscView {
    BYTE sub1Value;
    BYTE sub5Value;
    BYTE moveWake; // sub 6
};

struct Block70View {
    BYTE first[8];
    BYTE second[16];
};

union DeviceRequestPayload {
    OpenByIdView openById;
    BleRegisterView bleRegister;
    StatusView status;
    ProfileSettingView profileSetting;
    RateView rate;
    ButtonEntryView button;
    DpiTableView dpiTable;
    DpiColorView dpiColors;
    MacroUploadView macro;
    LightingView lighting;
    MiscView misc;
    Block70View block70;
};

struct DeviceRequestRecord {
    BYTE op;
    BYTE sub;      // kept between requests that do not set it
    BYTE bleStep;  // step of the Bluetooth LE lighting read
    DeviceRequestPayload payload;
};

// The one record (zeroed at start). Use it with DeviceLinkLock held.
extern DeviceRequestRecord g_DeviceRequest;

// Clears the payload (and op, sub, bleStep).
void ClearDeviceRequest();

// Write dispatcher: dispatches on g_DeviceRequest.op.
int DeviceWrite();
int WriteButtonEntry(BYTE index, const BYTE* entry, int extra);
int WriteSlotBlock(uint16_t modeMask, BYTE header, BYTE speed, BYTE direction, BYTE invBrightness, BYTE colourMask,
                   const int* colours);

// Read dispatcher: sends the read request of g_DeviceRequest.op and stores the answer.
int DeviceRead();
int ReadButtonEntry(BYTE index, BYTE* entry, int extra);
int ReadColourTable(int* colours);
int ReadSlotBlock(BYTE* header, uint16_t* modeMask, BYTE* speed, BYTE* direction, BYTE* invBrightness,
                  BYTE* colourMask, int* colours, BYTE bleStep);
// Reads the macro image of a slot back and decodes it into a step block (empty on failure).
// ok, when given, tells whether the image was read.
MacroStepData DownloadMacro(const MacroStepData& block, BYTE slot, int flag, bool* ok = nullptr);

// Macro upload of operation 8: packs the block into the device macro image and sends it in
// 32-byte chunks (button and macro encoding).
int UploadMacro(uint8_t slot, MacroStepData block, int flag);

// Decoding of what the mouse sends (also used by the fuzz target). Answer lengths are bounded
// to the frame before anything is copied.
// Stores the answer frame (41 bytes) of a polled read of op/sub into the record's view.
void DecodeAnswer(BYTE op, BYTE sub, const BYTE* answer, DeviceRequestRecord& record);
// Decodes a device macro image into a step block.
MacroStepData DecodeMacroImage(const BYTE* image, size_t length);
