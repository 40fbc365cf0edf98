/*
 * Copies argv into owned strings, test-decoding each one to find invalid UTF-8.
 */
#include "CommandLine.h"

#include <QStringDecoder>

namespace veskar::host {

namespace {

bool isValidUtf8(const char* text)
{
    // Stateless makes a sequence cut off at the end of the text an error, instead of keeping it
    // for a next chunk.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    [[maybe_unused]] const QString decoded = decoder.decode(QByteArrayView(text));
    return !decoder.hasError();
}

} // namespace

std::vector<std::string> utf8Arguments(int argc, const char* const* argv)
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i] != nullptr && isValidUtf8(argv[i]) ? argv[i] : "");
    return arguments;
}

} // namespace veskar::host
