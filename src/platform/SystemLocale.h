#pragma once

namespace platform {

// Whether the system's default locale is Russian as spoken in Russia (Windows locale 1049,
// "ru_RU" elsewhere): the program then starts in Russian.
bool SystemLocaleIsRussianRussia();

}  // namespace platform
