// Telnet on a socket the host hands over raw: commands and option
// negotiation consumed on input, 0xFF doubled on output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kit {

class TelnetDecoder {
  public:
    // Returns the data byte (0-255), or -1 when the byte belongs to a telnet
    // command. IAC IAC gives one 0xFF.
    int Feed(uint8_t byte);
    void Reset() { state_ = State::kData; }

  private:
    enum class State { kData, kIac, kOption, kSub, kSubIac };
    State state_ = State::kData;
};

// Doubles every 0xFF so that it reaches the caller as data.
std::string TelnetEscape(std::string_view bytes);

}  // namespace kit
