// The formatting of viPrintf and the parsing of viScanf: the C conversions
// (d i u o x X c s f e E g G %, and for input also [ ] t n), with flags,
// widths, precisions and the length modifiers hh h l ll L; numbers always in
// the C notation, whatever the process locale. VISA's "#" before a string
// conversion of viScanf takes the buffer's size from an argument (ViInt32*,
// in: characters the buffer holds, out: characters stored).
#pragma once

#include "visa/visadefs.h"

#include <cstdarg>
#include <string_view>

namespace visalib {

class FormatSink {
public:
    virtual ~FormatSink() = default;
    virtual ViStatus Put(std::string_view text) = 0;
    // A line feed of the format itself ends a message: VISA sends END there.
    virtual ViStatus EndOfLine() = 0;
};

// Both take the arguments by a pointer to their list, which they advance, so
// that viQueryf's read format goes on where its write format ended.

// VI_SUCCESS, VI_ERROR_INV_FMT, VI_ERROR_NSUP_FMT, VI_ERROR_USER_BUF (a null
// string), or the sink's failure.
ViStatus FormatOutput(const char* format, va_list* args, FormatSink& sink);

class ScanSource {
public:
    virtual ~ScanSource() = default;
    // The next byte, or -1 when nothing more comes: the message has ended, or
    // reading failed, which Failure() then tells.
    virtual int Peek() = 0;
    virtual void Next() = 0;
    virtual ViStatus Failure() const = 0;
};

// VI_SUCCESS when every conversion was made; VI_ERROR_INV_FMT for a bad format
// or input that does not fit it; VI_ERROR_NSUP_FMT; or the source's failure.
ViStatus ScanInput(const char* format, va_list* args, ScanSource& source);

} // namespace visalib
