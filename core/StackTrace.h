#pragma once

#include <QString>

namespace veskar {

/// A stack trace as text. C++ keeps no trace with a thrown object, so the catcher records its own.
class StackTrace
{
public:
    StackTrace() = default;
    /// The calling thread's stack, without this function's frame and `skip` further frames.
    static StackTrace capture(int skip = 0);
    static StackTrace fromText(QString text);

    bool isEmpty() const noexcept { return m_text.isEmpty(); }
    const QString& toString() const noexcept { return m_text; }

private:
    QString m_text;
};

} // namespace veskar
