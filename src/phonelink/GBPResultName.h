#pragma once

#include <cstdint>
#include <string>

// The name of a result code as the user is shown it ("GBP_STATUSERROR"); a count or an unknown
// code as its number.
std::string GBPResultName(std::int32_t result);
