// The program as it starts for a user, with the simulated phone on its port COM 2, for the test
// that works the window while Orca listens: five ring tones to download, and five sounds loaded
// into the window as from files, to upload. Each is near the size a section holds and goes at
// the speed of a serial cable, so that a transfer lasts seconds and a screen reader follows the
// gauge while it runs.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "PhoneSimulator.h"
#include "ui/Application.h"
#include "ui/Unit1.h"

namespace {

constexpr std::size_t kMelodyBody = 18000;

}  // namespace

int main(int argc, char** argv) {
  phonesim::TPhoneSimulator phone;
  phone.SetFastAtReplies(true);
  phone.SetPacing(115200);
  for (int s = 0; s < SlotsPerBank; ++s) {
    phone.SetSection({RingBank.Group, SectionItem(RingBank, s)},
                     phonesim::SampleMelody("Melody " + std::to_string(s + 1), kMelodyBody,
                                            static_cast<std::uint8_t>(s)));
  }
  // The sounds wait in the window as a user's opened files do: changed, not yet uploaded.
  const auto loadSounds = [](TForm1& form) {
    TSlotBank& sounds = form.State().Sound;
    for (int s = 0; s < SlotsPerBank; ++s) {
      const std::string name = "Chime " + std::to_string(s + 1);
      const std::vector<std::uint8_t> record =
          phonesim::SampleMelody(name, kMelodyBody, static_cast<std::uint8_t>(10 + s));
      sounds.TakeFile(s, record);
    }
  };
  TFormServices services;
  services.ComDevice = [&phone](std::int32_t number) {
    return number == 2 ? phone.DevicePath() : platform::ComDevice(number);
  };
  return RunProgram(argc, argv, loadSounds, services);
}
