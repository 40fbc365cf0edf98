#pragma once

#include <stdexcept>
#include <string>

namespace plenko {

/// Base of every exception the form generator throws.
class Error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// The generator broke its own invariants (a field not recorded, outside the sheet, overlapping):
/// a fault of the generator, never of the caller's survey.
class StateError : public Error
{
public:
    using Error::Error;
};

/// The document could not be built: unreadable font bytes, an undecodable logo, content that
/// cannot be placed on a page.
class BuildError : public Error
{
public:
    using Error::Error;
};

} // namespace plenko
