#pragma once

namespace ovrin {

/// Sets up malloc for the worker process before any thread starts: one arena for all threads, so
/// the page-sized images freed by one thread (OpenCV's pool, ONNX Runtime's, the PNG encoder) are
/// reused by the next instead of each thread's arena keeping its own, which made the worker grow
/// with every page. The engine's own hot paths therefore avoid many small allocations from many
/// threads at once, which queue on this one arena's lock.
void setUpWorkerMemory();

/// Hands the freed memory of a finished request back to the system, so the next page, whose image
/// sizes differ, does not add to it.
void handBackFreedMemory();

} // namespace ovrin
