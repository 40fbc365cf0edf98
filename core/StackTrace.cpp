/*
 * Records the current call stack as numbered text lines, at most 64 frames deep.
 */
#include "core/StackTrace.h"

#include <QStringList>

#include <execinfo.h>

#include <cstdlib>

namespace veskar {

StackTrace StackTrace::capture(int skip)
{
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    char** symbols = ::backtrace_symbols(frames, count);
    StackTrace trace;
    if (!symbols)
        return trace;
    QStringList lines;
    // Frame 0 is capture itself; with skip 1 the loop starts at frame 2, which is labelled #0.
    for (int i = 1 + skip; i < count; ++i)
        lines << QStringLiteral("#%1 %2").arg(i - 1 - skip).arg(QString::fromLocal8Bit(symbols[i]));
    // One block holds the pointers and the strings, so this single free releases all of it.
    std::free(symbols);
    trace.m_text = lines.join(QLatin1Char('\n'));
    return trace;
}

StackTrace StackTrace::fromText(QString text)
{
    StackTrace trace;
    trace.m_text = std::move(text);
    return trace;
}

} // namespace veskar
