#pragma once

namespace ovrin {

class ServiceState;

/// The worker's message loop: announces itself on `outputFd`, then answers each request envelope
/// read from `inputFd`, one at a time in arrival order; other messages are ignored. Returns the
/// process exit code: 0 when the input ends, non-zero when it cannot be read or written.
int serveRequests(int inputFd, int outputFd, ServiceState& state);

} // namespace ovrin
