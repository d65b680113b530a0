// scsxt_api.h - what the module SCSXT exports, as the host calls it.
#pragma once

#include "scscodes.h"
#include "win16.h"

// "SCSHOOK": one call per event; 1 when the extension took it, 0 when it
// declined it (a job it does not take).
using SCSHookProc = int16_t (*)(HDC hDCPrint, uint16_t uSCSCode, uint16_t uCount, uint8_t *lpData);
