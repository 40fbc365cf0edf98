#pragma once

#include <ovrin/Errors.h>

#include <chrono>
#include <string>

namespace ovrin {

/// A failure of the engine service itself: closed service, worker gone, scan limits, bad scan bytes.
class OmrServiceException : public Error
{
public:
    using Error::Error;
    [[nodiscard]] std::string message() const { return what(); }
    [[nodiscard]] std::string_view kindName() const noexcept override { return "OmrServiceException"; }
    /// "OmrServiceException: <message>".
    [[nodiscard]] std::string toString() const { return std::string("OmrServiceException: ") + what(); }
};

/// The worker that held the scan ended or was replaced: the page has to be added again. Callers may
/// repeat the whole page from `addFileBytes`, unlike other service failures.
class OmrWorkerLostException : public OmrServiceException
{
public:
    using OmrServiceException::OmrServiceException;
    [[nodiscard]] std::string_view kindName() const noexcept override { return "OmrWorkerLostException"; }
};

/// A bounded wait that ran out: a call not answered in time, or a worker that did not start.
class TimeoutException : public Error
{
public:
    TimeoutException(const std::string& message, std::chrono::microseconds duration)
        : Error(message)
        , m_duration(duration)
    {
    }
    [[nodiscard]] std::string message() const { return what(); }
    [[nodiscard]] std::chrono::microseconds duration() const noexcept { return m_duration; }
    [[nodiscard]] std::string_view kindName() const noexcept override { return "TimeoutException"; }
    /// "TimeoutException after <duration>: <message>".
    [[nodiscard]] std::string toString() const;

private:
    std::chrono::microseconds m_duration;
};

/// A duration as hours:minutes:seconds with six decimals, 0:01:00.000000 for one minute.
std::string durationText(std::chrono::microseconds duration);

} // namespace ovrin
