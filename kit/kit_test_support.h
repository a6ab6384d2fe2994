// Starts the kit on a scripted caller for tests.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "kit/fake_line.h"
#include "kit/kit.h"
#include "platform/test_dir.h"

namespace kit {

// A DOOR32.SYS for a caller with the given graphics and minutes left.
inline std::string Door32(bool ansi, int minutes = 60, int security = 50,
                          const std::string& name = "Ada Lovelace") {
    return "2\n-1\n38400\nTest BBS\n1\n" + name + "\nada\n" + std::to_string(security) + "\n" +
           std::to_string(minutes) + "\n" + (ansi ? "1" : "0") + "\n1\n";
}

// The kit as before od_init, with no character set chosen from outside the
// test: a sysop's shell may set FOLIVOX_CHARSET for their own terminal.
inline void FreshKit() {
    unsetenv(kCharsetVariable);
    Reset();
}

// The kit started on a fake line in a scratch directory that holds the
// drop file. Tests script the caller through line().
class KitFixture {
  public:
    explicit KitFixture(bool ansi = true, int minutes = 60, int security = 50) {
        FreshKit();
        dir_.Write("DOOR32.SYS", Door32(ansi, minutes, security));
        auto line = std::make_unique<FakeLine>();
        line_ = line.get();
        UseLine(std::move(line));
        od_control.info_path = dir_.path();
    }
    ~KitFixture() { Reset(); }
    FakeLine& line() { return *line_; }
    const TestDir& dir() const { return dir_; }

    // Runs body and returns the exit code it ended with (-1 if it returned).
    template <typename F>
    int Run(F body) {
        try {
            od_init();
            body();
        } catch (const CallEnded& e) {
            return e.exit_code;
        }
        return -1;
    }

  private:
    TestDir dir_;
    FakeLine* line_ = nullptr;
};

}  // namespace kit
