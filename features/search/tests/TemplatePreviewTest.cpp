// The template's PDF from the local backend, and the preview page over it.

#include "features/search/SearchErrors.h"
#include "features/search/infrastructure/SupabaseTemplateRepository.h"
#include "features/search/presentation/TemplatePreviewPage.h"

#include "shared/theme/AppTheme.h"

#include "LocalServer.h"

#include <seed/Seed.h>

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPdfView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::search;
using namespace veskar::backend::testing;

namespace {

// Runs the repository's getFile against a local backend and drives a real preview page over it,
// from the loading state to either the page bar or the error view. The backend tests share one
// published template, and the page tests reach the repository through servicesOver, which turns it
// into the page's callbacks. Without a fixture server the fixture skips those tests before
// published() is called, since that function throws then. The last test feeds the page canned
// results and needs no server.
struct Published
{
    QString uid;
    QString title;
};

/// One two-page template of account A, published once for the whole file.
const Published& published()
{
    // A function-local static runs the lambda once, on the first call; had it thrown, the next
    // call would try again.
    static const Published value = [] {
        const auto server = fixtureServer();
        if (!server)
            throw std::runtime_error("no fixture server");
        const auto client = signedInClient(*server, kAccountA);
        auto content =
            seed::contentOfDraft(seed::readDraftFile(QStringLiteral(SEED_FIXTURES_DIR "/satisfaction-draft.json")));
        const auto made = seed::publishTemplate(client, content);
        return Published{made.templateUid, content.title};
    }();
    return value;
}

TemplatePreviewServices servicesOver(std::shared_ptr<TemplateRepository> repository, int* pops = nullptr)
{
    TemplatePreviewServices services;
    // The lambda owns a share of the repository, so the repository lives as long as the page keeps
    // this callback.
    services.getFile = [repository](QString uid) { return repository->getFile(std::move(uid)); };
    // The counter is borrowed, so it must outlive the page; with null the callback does nothing.
    services.pop = [pops](QWidget*) {
        if (pops)
            ++*pops;
    };
    return services;
}

bool waitLoaded(TemplatePreviewPage& page)
{
    // A spy created after the signal has fired would wait the full 20 seconds and report false, so
    // a finished load is recognised first.
    if (!page.isLoading())
        return true;
    QSignalSpy finished(&page, &TemplatePreviewPage::loadFinished);
    return finished.wait(20000);
}

class TemplatePreviewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = fixtureServer();
        // A skip in SetUp keeps the test body from running, which is why the bodies dereference
        // server unchecked.
        if (!server)
            GTEST_SKIP() << "no fixture server";
    }
    std::optional<ServerAddress> server;
};

TEST_F(TemplatePreviewTest, GetFileReadsOnlyTheOwnersPdf)
{
    const auto& made = published();
    SupabaseTemplateRepository a(signedInClient(*server, kAccountA));
    const auto bytes = wait(a.getFile(made.uid));
    ASSERT_TRUE(bytes.isOk()) << bytes.error()->displayMessage().toStdString();
    EXPECT_TRUE(bytes->startsWith("%PDF-"));

    SupabaseTemplateRepository b(signedInClient(*server, kAccountB));
    const auto foreign = wait(b.getFile(made.uid));
    ASSERT_TRUE(foreign.isErr());
    // Account B must get an error other than the missing-PDF one, which would claim that the
    // template exists without a file.
    EXPECT_EQ(dynamic_cast<const TemplatePdfMissingError*>(foreign.error().get()), nullptr);

    const auto empty = wait(a.getFile(QString()));
    ASSERT_TRUE(empty.isErr());
    ASSERT_NE(dynamic_cast<const UnexpectedError*>(empty.error().get()), nullptr);
    EXPECT_EQ(empty.error()->details(), std::optional<QString>(QStringLiteral("Template UID cannot be empty")));

    // This client has never signed in, unlike account B above, so the failure has to be the
    // authorisation one.
    SupabaseTemplateRepository nobody(makeClient(*server));
    const auto unsigned_ = wait(nobody.getFile(made.uid));
    ASSERT_TRUE(unsigned_.isErr());
    EXPECT_NE(dynamic_cast<const UnauthorizedError*>(unsigned_.error().get()), nullptr);
}

TEST_F(TemplatePreviewTest, PageShowsThePdfAndWritesNoFile)
{
    if (!qEnvironmentVariable("VESKAR_SCREENS_DIR").isEmpty()) {
        theme::registerInterfaceFonts();
        theme::applyTheme(*qApp, theme::StudioAppTheme::build());
    }
    QTemporaryDir tmp;
    const QByteArray previous = qgetenv("TMPDIR");
    // Temporary files follow TMPDIR on Unix, so anything the page wrote there would turn up in
    // this empty directory.
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    const auto& made = published();
    TemplatePreviewPage page(
        made.uid, made.title,
        servicesOver(std::make_shared<SupabaseTemplateRepository>(signedInClient(*server, kAccountA))));
    page.resize(1000, 800);
    page.show();
    // The reply needs the event loop, which first runs in waitLoaded, so the page is still loading
    // here.
    EXPECT_TRUE(page.isLoading());
    EXPECT_FALSE(page.pageBarShown());
    ASSERT_TRUE(waitLoaded(page));
    EXPECT_TRUE(page.errorText().isEmpty()) << page.errorText().toStdString();
    EXPECT_TRUE(page.pageBarShown());
    ASSERT_GE(page.pageCount(), 1);
    EXPECT_EQ(page.pageBarText(), QStringLiteral("1 / %1").arg(page.pageCount()));
    EXPECT_FALSE(page.previousButton()->isEnabled());
    // Only one page is asserted above, so the buttons are tried only when there is a second page
    // to go to.
    if (page.pageCount() > 1) {
        page.nextButton()->click();
        EXPECT_EQ(page.currentPage(), 2);
        EXPECT_EQ(page.pageBarText(), QStringLiteral("2 / %1").arg(page.pageCount()));
        page.previousButton()->click();
        EXPECT_EQ(page.currentPage(), 1);
    }
    // Hidden entries are listed too, so a dot file would also fail the check. It runs while the
    // page is still open, before a file removed on closing could disappear.
    EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());

    const QString screens = qEnvironmentVariable("VESKAR_SCREENS_DIR");
    if (!screens.isEmpty()) {
        // Keeps the event loop running for 300 ms so that the view can paint before it is
        // captured.
        QTest::qWait(300);
        QImage image(page.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        page.render(&image);
        image.save(QDir(screens).filePath(QStringLiteral("creator2-template-preview.png")));
    }
    // A null array means the variable was unset; putting back an empty value would leave it
    // defined.
    if (previous.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", previous);
}

TEST_F(TemplatePreviewTest, ForeignTemplateShowsTheBackendError)
{
    const auto& made = published();
    int pops = 0;
    TemplatePreviewPage page(
        made.uid, made.title,
        servicesOver(std::make_shared<SupabaseTemplateRepository>(signedInClient(*server, kAccountB)), &pops));
    page.show();
    ASSERT_TRUE(waitLoaded(page));
    EXPECT_FALSE(page.errorText().isEmpty());
    // This is the missing-PDF text; a refusal by the backend must not be shown as that.
    EXPECT_NE(page.errorText(), QStringLiteral("Ten szablon nie ma zapisanego pliku PDF"));
    EXPECT_FALSE(page.pageBarShown());
    page.findChild<QPushButton*>(QStringLiteral("errorBack"))->click();
    EXPECT_EQ(pops, 1);
}

// The failures a page can meet without the backend: no stored PDF, bytes that are no PDF.
TEST(TemplatePreviewPage, FailuresShowTheErrorView)
{
    const struct
    {
        std::function<QCoro::Task<Result<QByteArray>>(QString)> getFile;
        QString expected;
    } cases[] = {
        {[](QString uid) -> QCoro::Task<Result<QByteArray>> {
             co_return Err(std::make_shared<TemplatePdfMissingError>(uid));
         },
         QStringLiteral("Ten szablon nie ma zapisanego pliku PDF")},
        {[](QString) -> QCoro::Task<Result<QByteArray>> { co_return QByteArray("not a pdf"); },
         QStringLiteral("Nie udało się załadować PDF: ")},
    };
    for (const auto& c : cases) {
        // The second callback, pop, stays empty because this test never presses the back button.
        TemplatePreviewPage page(QStringLiteral("t-1"), QStringLiteral("**T**"),
                                 TemplatePreviewServices{c.getFile, {}});
        page.show();
        ASSERT_TRUE(waitLoaded(page));
        EXPECT_TRUE(page.errorText().startsWith(c.expected)) << page.errorText().toStdString();
        EXPECT_FALSE(page.pageBarShown());
        EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("previewError"))->text(), page.errorText());
    }
}

} // namespace
