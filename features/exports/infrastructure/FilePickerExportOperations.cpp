/*
 * Runs the user-facing end of an export: choose a destination, make the bytes, write them. The
 * public methods are not coroutines themselves; each copies the file services and its arguments
 * into a coroutine lambda and hands that to guard with an operation name. A response export is
 * encoded on a worker between the dialog and the write, while images and charts arrive as finished
 * bytes. When no destination is chosen, the task yields an empty optional rather than an error.
 */
#include "features/exports/infrastructure/FilePickerExportOperations.h"

#include "features/exports/infrastructure/ResponseExportEncoding.h"

#include "core/Guard.h"

#include <veskar/async/Worker.h>

#include <QDir>

namespace veskar::exports {

namespace {

// No default label, so a compiler can warn when a new scope is left out; fullData leaves the
// switch and takes the final return, which also gives every path a value.
std::pair<QString, QString> titleAndPrefix(ResponseExportScope scope)
{
    switch (scope) {
    case ResponseExportScope::questions:
        return {QStringLiteral("Eksport ankiet — jedna kolumna na pytanie"), QStringLiteral("Ankiety")};
    case ResponseExportScope::questionDictionary:
        return {QStringLiteral("Słownik zmiennych"), QStringLiteral("Zmienne")};
    case ResponseExportScope::results:
        return {QStringLiteral("Eksport wyników"), QStringLiteral("Wyniki")};
    case ResponseExportScope::fullData:
        break;
    }
    return {QStringLiteral("Pełny eksport danych"), QStringLiteral("Dane")};
}

} // namespace

FilePickerResponseExportOperations::FilePickerResponseExportOperations(ExportFileServices files)
    : m_files(std::move(files))
{
}

QCoro::Task<Result<std::optional<QString>>> FilePickerResponseExportOperations::save(ResponseExportDocument document,
                                                                                     ResponseExportFormat format,
                                                                                     ResponseExportScope scope)
{
    // The lambda captures this copy rather than the this pointer, so the running task does not
    // read the operations object.
    auto files = m_files;
    return guard(
        [files, document, format, scope]() -> QCoro::Task<std::optional<QString>> {
            // Scope matters besides format: a full-data CSV export is encoded as a zip of files,
            // the other CSV scopes as one file.
            const QString extension = exportExtension(format, scope);
            const auto [title, prefix] = titleAndPrefix(scope);
            const QString suggested = files.fileName(extension, {prefix, document.shortUid});
            auto choosing = files.chooseDestination(title, extension, suggested);
            const std::optional<QString> path = co_await std::move(choosing);
            // Returning here skips table selection and encoding, so an unchosen destination costs
            // no work.
            if (!path)
                co_return std::nullopt;
            // The selected tables go to the worker, which owns its copy of the input and touches
            // neither this coroutine's locals nor the services.
            ResponseExportEncodingInput input{selectResponseExportTables(document, format, scope), format, scope};
            auto encoding = async::runOnWorker([input] { return encodeResponseExportTables(input); });
            const QByteArray bytes = co_await std::move(encoding);
            auto writing = files.writeAtomically(*path, bytes);
            // The path is handed back only after the write has been awaited.
            co_await std::move(writing);
            co_return std::optional<QString>(*path);
        },
        QStringLiteral("surveyResults/saveResponseExport"));
}

FilePickerImageExportOperations::FilePickerImageExportOperations(ExportFileServices files)
    : m_files(std::move(files))
{
}

QCoro::Task<Result<std::optional<QString>>> FilePickerImageExportOperations::pickDirectory()
{
    auto files = m_files;
    return guard(
        [files]() -> QCoro::Task<std::optional<QString>> {
            auto choosing = files.chooseFolder(QStringLiteral("Wybierz folder do zapisu obrazów"));
            std::optional<QString> folder = co_await std::move(choosing);
            co_return folder;
        },
        QStringLiteral("FilePickerImageExportOperations.pickDirectory"));
}

// Shows no dialog: it joins the folder and the file name and writes, and the result is the full
// path. Folder img and name 3.png give img/3.png.
QCoro::Task<Result<QString>> FilePickerImageExportOperations::saveImageToDirectory(QString directory, QString fileName,
                                                                                   QByteArray bytes)
{
    auto files = m_files;
    return guard(
        [files, directory, fileName, bytes]() -> QCoro::Task<QString> {
            const QString path = QDir(directory).filePath(fileName);
            auto writing = files.writeAtomically(path, bytes);
            co_await std::move(writing);
            co_return QString(path);
        },
        QStringLiteral("FilePickerImageExportOperations.saveImageToDirectory"));
}

FilePickerChartExportOperations::FilePickerChartExportOperations(ExportFileServices files)
    : m_files(std::move(files))
{
}

QCoro::Task<Result<std::optional<QString>>> FilePickerChartExportOperations::saveChartAsPng(QByteArray png,
                                                                                            QString defaultFileName)
{
    auto files = m_files;
    return guard(
        [files, png, defaultFileName]() -> QCoro::Task<std::optional<QString>> {
            // The shared save dialog keeps "wykres.PNG" and asks again before replacing an extended name.
            auto choosing = files.chooseDestination(QStringLiteral("Zapisz wykres jako PNG"), QStringLiteral("png"),
                                                    defaultFileName);
            const std::optional<QString> path = co_await std::move(choosing);
            if (!path)
                co_return std::nullopt;
            auto writing = files.writeAtomically(*path, png);
            co_await std::move(writing);
            co_return path;
        },
        QStringLiteral("FilePickerChartExportOperations.saveChartAsPng"));
}

} // namespace veskar::exports
