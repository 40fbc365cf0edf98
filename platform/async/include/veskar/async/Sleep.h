#pragma once

#include <QCoroTask>

#include <chrono>

namespace veskar::async {

/// Resumes the caller after `duration` on the caller's event loop. No timer object lives in the
/// caller's frame, so the frame may end while the timer machinery is still unwinding.
QCoro::Task<> sleep(std::chrono::milliseconds duration);

} // namespace veskar::async
