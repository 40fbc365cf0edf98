#pragma once

#include <QString>

namespace veskar {

/// The build-time settings. The texts are decoded when first read; the two PINs exist in the program
/// only as salted hashes, so they can be checked but not read back.
class Env
{
public:
    /// Display name: frame title, splash, login brand.
    static const QString& appName();
    /// Base URL of the backend; also the base of the update feed.
    static const QString& supabaseUrl();
    /// The backend's anonymous client key.
    static const QString& supabaseAnonKey();

    /// Whether `pin` is exactly the PIN that unlocks developer mode.
    static bool devModePinMatches(const QString& pin);
    /// Whether `pin` is exactly the PIN that unlocks the log viewer.
    static bool logsSupportPinMatches(const QString& pin);
};

} // namespace veskar
