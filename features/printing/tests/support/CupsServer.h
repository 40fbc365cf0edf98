#pragma once

// The private cupsd of the "cups" fixture, and what its cups-pdf queues wrote.

#include <QByteArray>
#include <QString>

#include <optional>

namespace veskar::printing::testing {

/// Points libcups at the fixture's server (or at `socket` when given).
void useCupsServer(const QString& socket = QStringLiteral(VESKAR_CUPS_DIR "/cups.sock"));

/// The PDF that cups-pdf wrote for job `jobId`, waiting for it up to `waitMs`; the file is moved
/// into build/printing-out/ so that ~/PDF does not fill up.
std::optional<QByteArray> takePrintedJob(int jobId, int waitMs = 30000);

} // namespace veskar::printing::testing
