// The benchmark figures as one table, each measurement beside its floor, as
// a ratio, against its goal; read from the JSON output of a run.
#pragma once

#include <string>

namespace bench {

// Prints the table of one run. Non-zero when the file cannot be read.
int PrintTable(const std::string& jsonPath);
// Prints two runs' tables side by side with the change from the first.
int PrintComparison(const std::string& before, const std::string& after);

} // namespace bench
