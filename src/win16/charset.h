// charset.h - code page 1252, the character set of every text the emulated
// interface takes (paths, profile values, dialog text), against UTF-8, the one
// that Linux file names and terminals use. The conversions are in host.h, since
// the host converts texts too.
#pragma once

#include "host.h"
