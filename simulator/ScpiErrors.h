// The standard SCPI error numbers that the instrument model reports.
#pragma once

namespace sim {

inline constexpr int kErrNone = 0;
inline constexpr int kErrCommand = -100;
inline constexpr int kErrSyntax = -102;
inline constexpr int kErrDataType = -104;
inline constexpr int kErrParameterNotAllowed = -108;
inline constexpr int kErrMissingParameter = -109;
inline constexpr int kErrUndefinedHeader = -113;
inline constexpr int kErrHeaderSuffix = -114;
inline constexpr int kErrInvalidSuffix = -131;
inline constexpr int kErrSuffixNotAllowed = -138;
inline constexpr int kErrExecution = -200;
inline constexpr int kErrDataOutOfRange = -222;
inline constexpr int kErrTooMuchData = -223;
inline constexpr int kErrIllegalParameter = -224;
inline constexpr int kErrDataStale = -230;
inline constexpr int kErrSystem = -310;
inline constexpr int kErrSelfTest = -330;
inline constexpr int kErrQueueOverflow = -350;
inline constexpr int kErrQueryInterrupted = -410;
inline constexpr int kErrQueryUnterminated = -420;
inline constexpr int kErrQueryDeadlocked = -430;

// The standard text for an error number; "Error" for one without.
const char* StandardErrorText(int number);

} // namespace sim
