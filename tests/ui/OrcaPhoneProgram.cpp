// The program as it starts for a user, with the simulated phone on its port COM 2, for the test
// that works the window while Orca listens: five ring tones to download, each near the size a
// section holds and sent at the speed of a serial cable, so that a transfer lasts seconds and
// a screen reader follows the gauge while it runs.
#include <cstdint>
#include <string>

#include "PhoneSimulator.h"
#include "ui/Application.h"

int main(int argc, char** argv) {
  phonesim::TPhoneSimulator phone;
  phone.SetFastAtReplies(true);
  phone.SetPacing(115200);
  for (int s = 0; s < 5; ++s) {
    phone.SetSection({18, static_cast<std::uint8_t>(4 + s)},
                     phonesim::SampleMelody("Melody " + std::to_string(s + 1), 18000,
                                            static_cast<std::uint8_t>(s)));
  }
  TFormServices services;
  services.ComDevice = [&phone](std::int32_t number) {
    return number == 2 ? phone.DevicePath() : platform::ComDevice(number);
  };
  return RunProgram(argc, argv, {}, services);
}
