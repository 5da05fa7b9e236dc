// The bytes that the body treats apart, in the text and in the document,
// and the width of an output line: what the body's routines share with
// the scan that reads a text ahead.
#pragma once

#include "platform/types.h"

// The byte that ends a job on the printer; never passed through from the
// text.
constexpr BYTE EndOfJobByte = 0x04;

// Ctrl-Z, the old system's end-of-file mark in a text file.
constexpr BYTE kEndOfTextByte = 0x1A;

// The other bytes that a serial PostScript channel takes as commands
// rather than data, never passed through either: ^C interrupts the job,
// ^T asks for its status, ^S and ^Q stop and resume the flow.
constexpr BYTE kInterruptByte = 0x03;
constexpr BYTE kResumeByte = 0x11;
constexpr BYTE kPauseByte = 0x13;
constexpr BYTE kStatusByte = 0x14;

// An output line holds at most this many characters, line-number prefix
// included; a character arriving at this column starts a continuation.
constexpr SHORT kLineWidth = 81;
