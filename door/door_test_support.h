// Runs the door against a scripted caller in a scratch library directory.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "door/lifecycle.h"
#include "door/state.h"
#include "kit/kit_test_support.h"

namespace door {

// The caller's screen as it stood right after the nth occurrence of marker
// in what the door sent.
inline kit::ScreenModel ScreenAt(const std::string& out, const std::string& marker, int nth = 1) {
    size_t at = 0;
    for (int i = 0; i < nth; ++i) {
        at = out.find(marker, at);
        if (at == std::string::npos) {
            ADD_FAILURE() << "no " << nth << "th " << marker;
            return {};
        }
        at += marker.size();
    }
    kit::ScreenModel screen;
    screen.Feed(out.substr(0, at));
    return screen;
}

inline std::string SmallCatalogue(int count, int pagesize = 28, const std::string& word = "NO") {
    std::string s = "FOLIVOX\r\n0\r\n" + std::to_string(count) + "\r\n" + std::to_string(pagesize) +
                    "\r\n" + word + "\r\n";
    for (int k = 1; k <= count; ++k)
        s +=
            "doc" + std::to_string(k) + ".txt\r\nDocument " + std::to_string(k) + "\r\n10\r\n1\r\n";
    return s;
}

class DoorFixture {
  public:
    explicit DoorFixture(bool ansi = true, int security = 50) {
        kit::FreshKit();
        ResetDoor();
        dir_.Write("DOOR32.SYS", kit::Door32(ansi, 60, security));
        auto line = std::make_unique<kit::FakeLine>();
        line_ = line.get();
        kit::UseLine(std::move(line));
        line_->local_time.tm_year = 96;
        line_->local_time.tm_mon = 2;
        line_->local_time.tm_mday = 7;
        line_->local_time.tm_hour = 9;
        line_->local_time.tm_min = 5;
        char cwd[4096];
        old_cwd_ = getcwd(cwd, sizeof cwd) ? cwd : ".";
        [[maybe_unused]] int rc = chdir(dir_.path().c_str());
    }
    ~DoorFixture() {
        [[maybe_unused]] int rc = chdir(old_cwd_.c_str());
        kit::Reset();
        ResetDoor();
    }
    kit::FakeLine& line() { return *line_; }
    const TestDir& dir() const { return dir_; }
    const kit::ScreenModel& screen() const { return line_->screen; }
    // The drop file RunScreen starts the kit with (written by the test).
    void UseDropFile(const std::string& name) { dropfile_ = name; }

    // Runs the whole door with these switches; returns its exit code.
    int RunDoorWith(const std::string& switches = "") {
        std::vector<std::string> args = {"folivox", dir_ / "DOOR32.SYS"};
        if (!switches.empty()) args.push_back(switches);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        return RunDoor(static_cast<int>(argv.size()), argv.data());
    }

    // Starts the kit as the door does and runs one screen.
    template <typename F>
    int RunScreen(F body) {
        try {
            od_control.info_path = dir_ / dropfile_;
            od_init();
            od_control.od_before_exit = ExitDoor;
            body();
        } catch (const CallEnded& e) {
            return e.exit_code;
        }
        return -1;
    }

    int Count(const std::string& text) const {
        int n = 0;
        for (size_t at = line_->output.find(text); at != std::string::npos;
             at = line_->output.find(text, at + 1))
            ++n;
        return n;
    }

  private:
    TestDir dir_;
    kit::FakeLine* line_ = nullptr;
    std::string old_cwd_;
    std::string dropfile_ = "DOOR32.SYS";
};

}  // namespace door
