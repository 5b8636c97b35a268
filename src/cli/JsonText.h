#pragma once

#include <string>

// The JSON of list, ports and detect, written here rather than by a JSON library: one object a
// line with ", " and ": " between, the keys in the order the commands give them, and every
// control a terminal would act on (C0, DEL, C1, the bidirectional controls) escaped, so that
// the output is safe to show as it stands. A byte that is no UTF-8 becomes one "\ufffd".

// text as a JSON string, quotes included.
std::string JsonString(const std::string& text);
// The same, or null for an empty text: what the system or the phone did not say.
std::string JsonStringOrNull(const std::string& text);
