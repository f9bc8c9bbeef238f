#pragma once
// The device protocol: command frames and their transport, the request record and the write
// and read dispatchers.
#include "device/DeviceRequest.h"
#include "device/DeviceTransport.h"
