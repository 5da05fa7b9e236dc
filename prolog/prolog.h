// The three prolog writers: header comments, procedures and setup of one
// document, ahead of its text. The arguments are PrintJob codes; each
// writer also reads InputPath and JobWatermarkText.
#pragma once

#include "platform/types.h"

#define PROLOG_ARGS USHORT halftone, USHORT layout, USHORT pageNumbers, USHORT dateStamp, \
    USHORT fileNameHeader, USHORT binding, USHORT lineNumbers, USHORT border, USHORT watermark, \
    USHORT formFeeds, USHORT copies

// One portrait page per sheet, Courier 11, 66 lines a page.
void OutProlog1Up(PROLOG_ARGS);
// Two logical pages side by side on a landscape sheet.
void OutProlog2Up(PROLOG_ARGS);
// Four logical pages, two pairs, on a portrait sheet.
void OutProlog4Up(PROLOG_ARGS);

#undef PROLOG_ARGS
