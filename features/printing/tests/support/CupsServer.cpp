#include "support/CupsServer.h"

#include "support/PdfFixtures.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

namespace veskar::printing::testing {

void useCupsServer(const QString& socket)
{
    qputenv("CUPS_SERVER", socket.toLocal8Bit());
}

std::optional<QByteArray> takePrintedJob(int jobId, int waitMs)
{
    // cups-pdf writes into the submitting user's home from the password database, whatever $HOME says.
    const passwd* user = getpwuid(getuid());
    const QString home = user && user->pw_dir ? QString::fromLocal8Bit(user->pw_dir) : QDir::homePath();
    const QDir out(home + QStringLiteral("/PDF"));
    const QString suffix = QStringLiteral("job_%1.pdf").arg(jobId);
    std::optional<QByteArray> bytes;
    (void)QTest::qWaitFor(
        [&] {
            for (const QString& name : out.entryList(QDir::Files)) {
                if (!name.endsWith(QStringLiteral("-") + suffix) && !name.endsWith(QStringLiteral("_") + suffix))
                    continue;
                QFile file(out.filePath(name));
                // cups-pdf writes the file while the job runs: take it once it reads as a whole PDF.
                if (!file.open(QIODevice::ReadOnly))
                    continue;
                const QByteArray data = file.readAll();
                if (!data.trimmed().endsWith("%%EOF"))
                    continue;
                file.close();
                keepOutput(QStringLiteral("printed-") + suffix, data);
                QFile::remove(out.filePath(name));
                bytes = data;
                return true;
            }
            return false;
        },
        waitMs);
    return bytes;
}

} // namespace veskar::printing::testing
