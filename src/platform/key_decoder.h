#pragma once
// The keyboard table: turns the bytes a terminal sends for a key press into
// the character and scan code the PC keyboard service would report. It is
// pure, so the presenter and the tests share one decoder; the presenter
// reads the bytes and says when no further byte came in time.
//
// Understood are plain bytes (US layout scan codes, control characters as
// Ctrl+letter), UTF-8 characters (as their CWI-2 byte), and the escape
// sequences of xterm, tmux, screen, rxvt and the Linux console, with their
// Shift, Alt and Ctrl forms. Esc followed by a digit is a function key
// (Esc 1 is F1, Esc 0 is F10), because terminal emulators often keep F1 and
// F10 for themselves. Esc followed by any other key is Esc and then that key
// (no command takes an Alt key, and a person may type Esc and a letter
// quickly).

#include <cstddef>
#include <string_view>

#include "platform/keys.h"

namespace tarnwick {

// How long the presenter waits by default after an Esc, or after the first
// bytes of a longer sequence, for the rest before taking what it has as it
// is (the ESC_DELAY setting). Long enough for a person to type Esc and then
// a digit for a function key.
constexpr int kDefaultEscapeWaitMilliseconds = 500;

enum class DecodeResult {
  kKey,         // a key was decoded from the first `consumed` bytes
  kIncomplete,  // the bytes may begin a longer sequence: wait for more
  kDiscarded,   // the first `consumed` bytes carry no key and are dropped
};

// Decodes the key at the start of bytes. moreMayCome tells whether further
// bytes may still arrive in time; when it is false a lone Esc is Esc and an
// unfinished sequence is dropped, so every call with moreMayCome false and
// bytes not empty consumes at least one byte. Empty bytes are incomplete.
DecodeResult DecodeKey(std::string_view bytes, bool moreMayCome, KeyState& key,
                       std::size_t& consumed);

}  // namespace tarnwick
