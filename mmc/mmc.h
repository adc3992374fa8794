// The MMC command set: one function per drive command, sent through the
// shared transport.
#pragma once

#include "mmc/blanking.h"
#include "mmc/device_control.h"
#include "mmc/manufacturer.h"
#include "mmc/media.h"
#include "mmc/speeds.h"
#include "mmc/writing.h"
