// Cancellation by SIGTERM. The handler only records the request; the job
// loop acts on it at its next safe point (a read or write that the signal
// interrupted, a row boundary, the end of a pass), so that cancelling never
// interrupts a half-done update of the job's state.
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

// True when SIGTERM arrived while it was handled.
bool TerminateRequested();

// Throws JobCancelled when SIGTERM arrived while it was handled.
void ThrowIfTerminated();

// Forgets a request once the cancel is being carried out.
void ClearTerminateRequest();

// Waits until `fd` is ready for `events` (poll flags) or a cancel is
// requested; throws JobCancelled in the latter case.
void WaitForDescriptor(int fd, short events);
