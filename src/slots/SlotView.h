#pragma once

#include <cstdint>
#include <string>

// How a slot shows itself: its state, the colour of that state, and the view that a window
// gives each slot. The bank drives the views; the window implements them.

// Windows colour values, hexadecimal 00BBGGRR.
using TColor = std::uint32_t;
inline constexpr TColor clSlotInSync = 12320767;   // pale yellow: agrees with the phone
inline constexpr TColor clSlotPending = 13553407;  // pale pink: changed, not yet uploaded

// A slot's state, which its edit shows by colour and in words.
enum class TSlotState {
  NotRead,    // nothing read yet, or the download could not read it
  Empty,      // the phone holds no melody there
  AsOnPhone,  // agrees with the phone
  Changed,    // changed here, not yet uploaded
  TooLarge,   // the phone holds a melody too large for a slot: shown as empty, not read
};

// The name edit of one slot, as the window shows it. It only shows: the slot holds the state, and
// the edit keeps the state it last showed, so that both faces say it in words alike.
class TSlotEdit {
 public:
  virtual ~TSlotEdit() = default;
  virtual std::string Text() const = 0;  // UTF-8
  virtual TColor Color() const = 0;
  TSlotState State() const { return FState; }
  // For a slot too large to read, the bytes the phone holds; 0 otherwise.
  std::int32_t PhoneSize() const { return FPhoneSize; }
  // Shows a slot's name, colour and state at once, with the phone's size where it is too large.
  void Show(const std::string& text, TColor color, TSlotState state, std::int32_t phoneSize) {
    const bool stateChanged = state != FState || phoneSize != FPhoneSize;
    FState = state;
    FPhoneSize = phoneSize;
    Render(text, color, stateChanged);
  }

 protected:
  // Draws what Show was given; State() and PhoneSize() are already the new ones. stateChanged:
  // they differ from what the edit showed before, which a screen reader is told.
  virtual void Render(const std::string& text, TColor color, bool stateChanged) = 0;

 private:
  TSlotState FState = TSlotState::NotRead;
  std::int32_t FPhoneSize = 0;
};
