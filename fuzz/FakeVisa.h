// A VISA library for the driver's fuzz target: the instrument's answers are
// the fuzz input. The driver loads it by its path through SFP_VISA_LIBRARY.
//
// viRead gives the input's bytes up to and including the next line feed (the
// termination character), or as many as the read asks for. A 0xFF byte starts
// a fault instead: 0xFF 'T' a read that times out, 'L' a lost connection, 'E'
// the end of a message without a line feed, 'W' a write that times out, 'S' a
// write that takes one byte too few, 'C' a failed clear (a read passes over
// the last three, which only the next write or clear meets); 0xFF 0xFF, and 0xFF
// before any other byte, is one 0xFF byte. Once the input is used up, every
// read times out.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
// Starts over with this input; the bytes must last until the next call.
__attribute__((visibility("default"))) void FakeVisaFeed(const std::uint8_t* data,
                                                         std::size_t size);
// Whether every byte of the input has been read.
__attribute__((visibility("default"))) bool FakeVisaUsedUp();
// The response that the reads gave after the last write of `message` (with
// its line feed): its size, or -1 when no whole response came before the next
// write or clear.
__attribute__((visibility("default"))) long FakeVisaResponseTo(const char* message,
                                                               const char** bytes);
}
