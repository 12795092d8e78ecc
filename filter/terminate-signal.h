// Cancellation by SIGTERM. The handler only records the request; the job
// loop acts on it at its next safe point (an input read that the signal
// interrupted, the end of a pass), so that cancelling never interrupts a
// half-done update of the job's state, a page being encoded or a write to
// the printer.
#pragma once

#include <exception>

// Thrown at a safe point once a requested cancel has been noticed.
struct JobCancelled : std::exception {
    const char* what() const noexcept override { return "job cancelled"; }
};

// Creates the wake-up pipe that lets blocking waits see the signal. Returns
// false when it cannot be created (the job then runs without it).
bool PrepareTerminateSignal();

// Handles SIGTERM from now on (a pass is in progress).
void InstallTerminateHandler();

// Ignores SIGTERM from now on (between passes, at the job end).
void IgnoreTerminate();

// While SIGTERM still has its default action (before the first pass), blocks
// it until InstallTerminateHandler or IgnoreTerminate sets another one, so
// that a temporary file created in between is owned by the job when the
// signal arrives and cannot be left behind by the default death. Does
// nothing once a handler or SIG_IGN is set.
void HoldTerminate();

// True when SIGTERM arrived while it was handled.
bool TerminateRequested();

// Throws JobCancelled when SIGTERM arrived while it was handled.
void ThrowIfTerminated();

// Forgets a request once the cancel is being carried out.
void ClearTerminateRequest();

// Waits until `fd` is ready for `events` (poll flags) or a cancel is
// requested; throws JobCancelled in the latter case.
void WaitForDescriptor(int fd, short events);
