#pragma once
// Runs the command harness under a tracer (ptrace, Linux x86-64) that counts the
// system calls which change files, of the harness and of every thread and process it
// starts (the typesetter is one), in one order; and kills the harness at the n-th of
// them, before that call runs. A kill there is what a crash at that point leaves.
//
// By default only calls after the harness's first reply count (the unlock before it
// is the same in every run); a creation in the first call counts from the program's
// start. None of its own writes to its standard output and error count.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "helpers/invoke.hpp"

namespace velmoran::test {

struct TracedInvoke {
  InvokeRun run;  // replies and events up to the kill; stderr_text; exit_code -1 when killed
  // The counted calls in the order they came, the killed one last:
  // "openat O_WRONLY|O_CREAT ~/.cache/…" with the home shown as "~".
  std::vector<std::string> calls;
  bool killed = false;
  // The n-th call was another process's (the typesetter's), and that process did not
  // end with the program: killed after 10 s.
  bool outlived = false;
};

// Whether this machine can trace (x86-64 Linux, ptrace allowed); the reason when not.
std::string kill_tracer_unavailable();

// Where the count of file changes starts.
enum class CountFrom {
  first_reply,    // after the harness's first reply
  program_start,  // at the harness's first system call
};

// `kill_at` 0: no kill, the run lists its calls. The harness gets `flags` as with
// run_invoke. Only the harness is killed: what it started has to end with it. A
// thread stopped at the n-th call stays there (its call does not run); the other
// threads go on from their next stop until they end. Only the counted calls stop a
// traced thread (a seccomp filter set before the harness's exec). Several threads
// may each trace a run of their own.
TracedInvoke run_invoke_traced(const TempHome& home, const std::vector<std::string>& calls,
                               const std::vector<std::string>& flags, std::size_t kill_at,
                               CountFrom from = CountFrom::first_reply);

// Runs the harness to its end and, at each counted call before it runs, calls
// `at_call` with its count (from 1), the call and the replies written so far.
// Meanwhile every call that changes a file waits for the tracer, and every one
// before it has returned: the files are what a kill before that call leaves (the
// streams are files, so a reply written is a reply delivered), and `at_call` may
// copy them. One run of the program thus stands for a kill at each of its calls.
using AtCall = std::function<void(std::size_t n, const std::string& call, const InvokeRun& so_far)>;
TracedInvoke run_invoke_traced_each(const TempHome& home, const std::vector<std::string>& calls,
                                    const std::vector<std::string>& flags, CountFrom from, const AtCall& at_call);

}  // namespace velmoran::test
