#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace ovrin {

/// Base of every exception the engine throws. `kindName()` names the concrete type so that the
/// worker can send an error across as kind plus fields and the caller can raise the same type again.
class Error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
    [[nodiscard]] virtual std::string_view kindName() const noexcept = 0;
    /// Where the worker raised the error, for an error carried across from it; empty otherwise.
    [[nodiscard]] const std::string& stackTrace() const noexcept { return m_stackTrace; }
    void setStackTrace(std::string trace) { m_stackTrace = std::move(trace); }

private:
    std::string m_stackTrace;
};

#define OVRIN_ERROR_KIND(Name)                                                                                         \
    class Name : public Error                                                                                          \
    {                                                                                                                  \
    public:                                                                                                            \
        using Error::Error;                                                                                            \
        [[nodiscard]] std::string_view kindName() const noexcept override { return #Name; }                            \
    };

/// A template or page plan that does not follow the format; the message says what is wrong.
OVRIN_ERROR_KIND(FormatError)
/// A feature the engine deliberately does not offer (range syntax in field strings, unknown steps).
OVRIN_ERROR_KIND(UnsupportedOperationError)
/// A bad argument from the caller (undecodable reference bytes, a plan without alignment).
OVRIN_ERROR_KIND(ArgumentError)
/// An object used in a state that forbids it (disposed, inconsistent verdicts).
OVRIN_ERROR_KIND(StateError)
/// A position or window outside the image it refers to.
OVRIN_ERROR_KIND(RangeError)
/// A value of the wrong type where the format gives no message of its own.
OVRIN_ERROR_KIND(TypeError)

#undef OVRIN_ERROR_KIND

/// No region of the scan holds a QR code.
class QrNotFoundException : public Error
{
public:
    static constexpr const char* kMessage = "Na skanie nie znaleziono kodu QR";
    QrNotFoundException()
        : Error(kMessage)
    {
    }
    [[nodiscard]] std::string_view kindName() const noexcept override { return "QrNotFoundException"; }
    [[nodiscard]] std::string toString() const { return std::string("QrNotFoundException: ") + what(); }
};

/// A QR code was found but could not be decoded (format or error-correction failure). Carries the
/// decoder's own description unchanged.
class QrDecodeError : public Error
{
public:
    using Error::Error;
    [[nodiscard]] std::string_view kindName() const noexcept override { return "QrDecodeError"; }
};

/// The rejections of the alignment, in the order in which the checks run. `notTheForm` comes last:
/// the fit succeeded, but its spread, its geometry or the printed frames after the warp show that
/// the page is not this form (a blank sheet with the code's corner, grid paper, another page).
/// `pageIncomplete`: the form was found, but part of it where answer boxes lie is not on the scan
/// (the sheet cut off or torn there).
enum class AlignmentFailure {
    tooFewFeatures,
    tooFewMatches,
    degenerateGeometry,
    tooFewInliers,
    notTheForm,
    pageIncomplete
};

/// "AlignmentFailure.<name>".
std::string toString(AlignmentFailure failure);

/// A scan that cannot be aligned to the reference page. The message is Polish and shown to users.
class AlignmentException : public Error
{
public:
    AlignmentException(AlignmentFailure kind, const std::string& message)
        : Error(message)
        , m_kind(kind)
    {
    }
    [[nodiscard]] AlignmentFailure kind() const noexcept { return m_kind; }
    [[nodiscard]] std::string_view kindName() const noexcept override { return "AlignmentException"; }
    /// "AlignmentException(<kind name>): <message>".
    [[nodiscard]] std::string toString() const;

private:
    AlignmentFailure m_kind;
};

} // namespace ovrin
