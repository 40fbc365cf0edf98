#pragma once

// The host's PDF rasteriser plugin ("veskar/pdf_rasterizer") as scanning uses it.

#include "veskar/PluginChannel.h"

#include <QByteArray>
#include <QCoroTask>
#include <QSizeF>
#include <QString>

#include <optional>

namespace veskar::scanning {

/// Failures of the plugin itself; guard turns them into UnexpectedError.
class PdfRasterizerException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class PdfRasterizer
{
public:
    explicit PdfRasterizer(host::PluginRegistry& registry)
        : m_registry(registry)
    {
    }

    struct Document
    {
        long long id = 0;
        int pageCount = 0;
    };
    QCoro::Task<Document> openBytes(QByteArray pdf);
    QCoro::Task<Document> openFile(QString path);
    QCoro::Task<QSizeF> pageSize(long long id, int page);
    /// PNG bytes, or none when the page gives no image.
    QCoro::Task<std::optional<QByteArray>> renderPage(long long id, int page, int width, int height,
                                                      QString background = QStringLiteral("#FFFFFF"));
    /// Never fails.
    QCoro::Task<> close(long long id);

private:
    QCoro::Task<host::Json> call(const char* method, host::Json arguments);
    host::PluginRegistry& m_registry;
};

} // namespace veskar::scanning
