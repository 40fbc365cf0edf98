// Reads one page through the engine service the way an installed program does: this program is copied
// into the installed bin/ folder and run there with no OMR_* variables, so the worker, ONNX Runtime and
// the model can only come from the installed layout. It also stamps one linked copy through the
// installed stamping library and lists a scanner through the installed scanner helper, the two other
// pieces the program loads or starts from beside itself.

#include <ovrin/OmrService.h>

#include "features/printing/infrastructure/CopyQrStamping.h"
#include "features/printing/infrastructure/PdfiumQrOverlayWriter.h"

#include "ChannelRegistry.h"
#include "veskar/PluginCall.h"
#include "plugins/ScannerPlugin.h"

#include "SyntheticPage.h"
#include "support/HandMadePdf.h"

#include <QCoroFuture>
#include <QTemporaryDir>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <string>

namespace {

QString canonical(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

QCoro::Task<> check(ovrin::OmrService& service, int& status)
{
    try {
        ovrin::test::SyntheticForm form;
        form.qrText = R"({"tU":"T1","jU":"install","p":1})";
        form.normaliseBackground = true; // the real model reads the page, as in scanning
        const auto page = ovrin::test::encodePng(form.scan({{0, 2}, {4, 1}}));
        auto adding = service.addFileBytes(page);
        const std::int64_t scanId = co_await adding;

        const QString bin = QCoreApplication::applicationDirPath();
        const QString pid = QString::number(*service.workerProcessId());
        const QString worker = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
        if (canonical(worker) != canonical(bin + "/ovrin-worker"))
            throw std::runtime_error("the worker came from " + worker.toStdString());

        auto reading = service.readQr(scanId);
        const std::string qr = co_await reading;
        if (qr != form.qrText)
            throw std::runtime_error("QR text " + qr);
        auto analysing = service.analyzeScan(scanId, form.plan("install"));
        const ovrin::OmrScanResult result = co_await analysing;

        // The classifier ran, so the worker has ONNX Runtime mapped: it must be the installed copy.
        QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
        maps.open(QIODevice::ReadOnly);
        const QString runtime = canonical(bin + "/../lib/libonnxruntime.so.1");
        if (runtime.isEmpty() || !maps.readAll().contains(runtime.toUtf8()))
            throw std::runtime_error("the worker did not load the installed ONNX Runtime");
        if (result.answers.size() != 15 || *result.answers.find("q1") != std::vector<int>{2}
            || *result.answers.find("q5") != std::vector<int>{1} || !result.answers.find("q2")->empty()) {
            // Name every box read, so that a failure says what the engine saw.
            std::string read;
            for (const auto& [label, marked] : result.answers) {
                read += " " + label + "=";
                for (const int option : marked)
                    read += std::to_string(option);
            }
            throw std::runtime_error("the page was misread:" + read);
        }
        std::printf("install check: the installed worker read the page\n");

        // One linked copy stamped through the library the printing feature loads from beside the program.
        const std::string blank = veskar::pdfium::testing::makeHandMadePdf({{"[0 0 595.276 841.89]", "", "", 0}});
        veskar::printing::PdfQrStamp stamp;
        stamp.pageWidthMm = 210;
        stamp.pageHeightMm = 297;
        stamp.leftMm = 180;
        stamp.topMm = 10;
        stamp.widthMm = 20;
        stamp.heightMm = 20;
        stamp.templateShortUid = QStringLiteral("T1");
        stamp.copyUid = QStringLiteral("9f0c2a4e-51b7-4d1e-8a39-2b7f6c1d0e55");
        const QString library = veskar::printing::PdfiumQrOverlayWriter::defaultLibraryPath();
        if (canonical(library) != canonical(bin + "/libveskar_qr_pdfium.so"))
            throw std::runtime_error("the stamping library is not beside the program");
        const QByteArray stamped = veskar::printing::writePdfQrOverlays(library, QByteArray::fromStdString(blank),
                                                                        QList<veskar::printing::PdfQrStamp>{stamp});
        if (!stamped.startsWith("%PDF") || stamped.size() <= qsizetype(blank.size()))
            throw std::runtime_error("the stamped copy is not a larger PDF");
        std::printf("install check: the installed stamping library stamped a linked copy\n");

        // A scanner listed through the installed helper, on SANE's test backend.
        QTemporaryDir sane;
        QFile dll(sane.filePath(QStringLiteral("dll.conf")));
        if (!sane.isValid() || !dll.open(QIODevice::WriteOnly) || dll.write("test\n") != 5)
            throw std::runtime_error("cannot write a SANE configuration");
        dll.close();
        veskar::host::ScannerPluginOptions options; // the helper: the default, beside this program
        options.saneConfigDir = sane.path();
        options.pagesFolder = sane.filePath(QStringLiteral("pages"));
        veskar::host::ChannelRegistry registry;
        registry.registerChannel(veskar::host::channels::scanner,
                                 std::make_shared<veskar::host::ScannerPlugin>(options));
        QFuture<veskar::host::MethodReply> listing =
            veskar::host::callPlugin(registry, veskar::host::channels::scanner, "getDataSources",
                                     veskar::host::Json::object());
        const veskar::host::MethodReply listed = co_await listing;
        if (!listed.isSuccess())
            throw std::runtime_error("listing scanners failed: " + listed.errorCode + ": " + listed.errorMessage);
        if (listed.value.dump().find("test:0") == std::string::npos)
            throw std::runtime_error("the test scanner was not listed: " + listed.value.dump());
        std::printf("install check: the installed scanner helper listed %s\n", listed.value.dump().c_str());
        status = 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "install check failed: %s\n", error.what());
        status = 1;
    }
    auto disposing = service.dispose();
    co_await disposing;
    QCoreApplication::exit(status);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ovrin::OmrService service; // the default places only: the worker beside this program
    int status = 1;
    QTimer::singleShot(0, &app, [&] { check(service, status); });
    QTimer::singleShot(120000, &app, [] {
        std::fprintf(stderr, "install check failed: no answer in two minutes\n");
        QCoreApplication::exit(1);
    });
    return app.exec();
}
