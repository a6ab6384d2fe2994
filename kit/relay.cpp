#include "kit/relay.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace kit {
namespace {

// The poll entries, in the order Prepare fills them.
enum : int { kCallerIn, kCallerOut, kProgramOut, kProgramIn };

bool Retry() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

}  // namespace

Relay::Relay(const RelayEnds& ends, const RelayOptions& options, int64_t now)
    : caller_in_(ends.caller_in),
      caller_out_(ends.caller_out),
      program_in_(ends.program_in),
      program_out_(ends.program_out),
      options_(options),
      last_traffic_(now),
      last_taken_(now) {}

void Relay::FromCaller(const char* data, size_t len) {
    if (program_in_ < 0) return;  // the program reads no more
    if (!options_.telnet_in) {
        to_program_.append(data, len);
        return;
    }
    for (size_t i = 0; i < len; ++i) {
        const int b = telnet_.Feed(static_cast<uint8_t>(data[i]));
        if (b >= 0) to_program_ += static_cast<char>(b);
    }
}

void Relay::Prepare(pollfd* p) const {
    // A full queue leaves its source unread: the sender waits, nothing is lost.
    const bool take = program_in_ < 0 || to_program_.size() < kQueueLimit;
    p[kCallerIn] = {caller_in_, static_cast<short>(take ? POLLIN : 0), 0};
    p[kCallerOut] = {caller_out_, static_cast<short>(to_caller_.empty() ? 0 : POLLOUT), 0};
    p[kProgramOut] = {program_out_,
                      static_cast<short>(QueuedForCaller() < kQueueLimit ? POLLIN : 0), 0};
    p[kProgramIn] = {program_in_, static_cast<short>(to_program_.empty() ? 0 : POLLOUT), 0};
}

void Relay::Step(const pollfd* p, int64_t now) {
    if (p[kCallerIn].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) ReadCaller(now);
    if (program_out_ >= 0 && (p[kProgramOut].revents & (POLLIN | POLLHUP | POLLERR)))
        ReadProgram(now);
    WriteCaller(p[kCallerOut], now);
    WriteProgram();
}

void Relay::ReadCaller(int64_t now) {
    const ssize_t n = read(caller_in_, buf_.data(), buf_.size());
    if (n > 0) {
        FromCaller(buf_.data(), static_cast<size_t>(n));
        last_traffic_ = now;
    } else if (n == 0 || !Retry()) {
        caller_failed_ = true;  // EOF or EIO: the caller is gone
    }
}

void Relay::ReadProgram(int64_t now) {
    const ssize_t n = read(program_out_, buf_.data(), buf_.size());
    if (n > 0) {
        if (to_caller_.empty()) last_taken_ = now;
        const std::string_view bytes(buf_.data(), static_cast<size_t>(n));
        if (options_.telnet_out) {
            to_caller_ += TelnetEscape(bytes);
        } else {
            to_caller_ += bytes;
        }
    } else if (n == 0 || !Retry()) {
        close(program_out_);
        program_out_ = -1;
    }
}

void Relay::WriteCaller(const pollfd& p, int64_t now) {
    if (to_caller_.empty()) {
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) caller_failed_ = true;
        return;
    }
    const ssize_t n = WriteToCaller();
    if (n > 0) {
        caller_head_ += static_cast<size_t>(n);
        // Sent bytes are dropped all at once, or in large steps, rather than
        // moving what waits after every write.
        if (caller_head_ == to_caller_.size()) {
            to_caller_.clear();
            caller_head_ = 0;
        } else if (caller_head_ >= kQueueLimit / 2) {
            to_caller_.erase(0, caller_head_);
            caller_head_ = 0;
        }
        last_taken_ = now;
        // A receiver that streams in silence still drains a full line; a
        // sender's retries into a gone one never fill it.
        if (output_waited_) last_traffic_ = now;
    } else if (n < 0 && !Retry()) {
        caller_failed_ = true;  // EPIPE, EIO, ECONNRESET ...
    }
    output_waited_ = !to_caller_.empty();
}

// The bytes the line took (> 0), or the failed write's result.
ssize_t Relay::WriteToCaller() {
    const char* data = to_caller_.data() + caller_head_;
    const size_t waiting = to_caller_.size() - caller_head_;
    if (options_.write_piece == 0) return write(caller_out_, data, waiting);
    size_t taken = 0;
    while (taken < waiting) {
        const size_t len = std::min(waiting - taken, options_.write_piece);
        const ssize_t n = write(caller_out_, data + taken, len);
        if (n <= 0) return taken > 0 ? static_cast<ssize_t>(taken) : n;
        taken += static_cast<size_t>(n);
        if (static_cast<size_t>(n) < len) break;  // the line is full
    }
    return static_cast<ssize_t>(taken);
}

void Relay::WriteProgram() {
    if (program_in_ < 0 || to_program_.empty()) return;
    const ssize_t n = write(program_in_, to_program_.data(), to_program_.size());
    if (n > 0) {
        to_program_.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && !Retry()) {
        close(program_in_);  // EPIPE: the program reads no more
        program_in_ = -1;
        to_program_.clear();
    }
}

void Relay::CloseProgram() {
    if (program_in_ >= 0) close(program_in_);
    if (program_out_ >= 0) close(program_out_);
    program_in_ = program_out_ = -1;
}

bool Relay::Stalled(int64_t now) const {
    return options_.stall_ms > 0 && !to_caller_.empty() && now - last_taken_ >= options_.stall_ms;
}

bool Relay::Idle(int64_t now) const {
    return options_.idle_ms > 0 && now - last_traffic_ >= options_.idle_ms;
}

int64_t Relay::WaitMs(int64_t now, int64_t limit_ms) const {
    int64_t wait = limit_ms;
    if (options_.idle_ms > 0) wait = std::min(wait, last_traffic_ + options_.idle_ms - now);
    if (options_.stall_ms > 0 && !to_caller_.empty())
        wait = std::min(wait, last_taken_ + options_.stall_ms - now);
    return std::max<int64_t>(wait, 0);
}

}  // namespace kit
