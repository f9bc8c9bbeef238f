#pragma once
// The Bluetooth LE bridge of the process: made at start-up, released at exit. The bridge is
// part of the program, so there is no component to register; the registration result only
// tells whether the bridge can run.
#include "device/DeviceTransport.h"

// Makes the bridge into g_BleBridge and keeps the result in g_BleBridgeResult (S_OK when it was
// made); a bridge made before is released first.
void CreateBleBridge();
// Releases the bridge: its threads end and every later bridge call fails.
void ReleaseBleBridge();
// 1 when the bridge can run, 0 when it cannot.
int RegisterBleComponent();
