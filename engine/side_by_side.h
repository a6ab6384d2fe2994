// What the engines that work on several processors share: how many they
// may use, and threads that leave every signal to the door's own.
#pragma once

#include <pthread.h>
#include <sched.h>
#include <signal.h>

namespace engine {

// The processors this process may run on.
inline int ProcessorsAvailable() {
    cpu_set_t cpus;
    return sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
}

// Threads started while one of these lives block every signal: a hang-up
// or the sysop's kill is then taken by the door's thread, whose handlers
// end the call.
class SignalsBlocked {
  public:
    SignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &old_);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

  private:
    sigset_t old_;
};

}  // namespace engine
