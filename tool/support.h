// What every command of the nemb tool shares, gathered in one include: failures and their
// messages (failure.h), owners of bytes and handles (bytes.h), writing to the user (console.h),
// whole inputs (inputs.h), passphrases (passphrases.h), command lines (command_line.h) and text
// (text.h). Streamed inputs and all outputs are in files.h.
//
// The tool uses the library only through nemb.h, as any application would.
#pragma once

#include "nemb.h"

#include "bytes.h"
#include "command_line.h"
#include "console.h"
#include "failure.h"
#include "inputs.h"
#include "passphrases.h"
#include "text.h"
