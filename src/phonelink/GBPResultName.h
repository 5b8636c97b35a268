#pragma once

#include <cstdint>
#include <string>

#include "phonelink/GBPLinkEvents.h"

// The name of a result code as the user is shown it ("GBP_STATUSERROR"); a count or an unknown
// code as its number.
std::string GBPResultName(std::int32_t result);

// What a failure means, in a few English words for the wire trace: by how a section operation
// failed where the link knows it, else by the code.
std::string GBPFailureWords(std::int32_t result, TLinkFailure failure);
