// A scripted user of the real shell on an X server (Xvfb): the application's own route table, pages,
// providers and the host's platform plugins, with the backend client pointed at the local backend
// (the program's own address is a build setting), driven through the widgets as a user would. At
// every stop the tour waits for what the screen must show, takes the frame from Xvfb's frame-buffer
// file, keeps it as a PNG and checks its pixels as well as the texts on the screen.
//
// Usage: veskar-screen-tour SCENARIO FRAME_FILE OUT_DIR NAME=VALUE...   (the password on stdin)
//   all       server (localbase.json), email
//   creator   shortUid (a published template); the profile holds one draft
//   printing  title and shortUid (a published linked-pages template), queue (a cups-pdf queue of the
//             print server that CUPS_SERVER names)
//   results   shortUid (the demo's satisfaction survey, with its pages read)
//   scanning  scans (a folder of filled pages); the folder dialog of the import hands over that folder
// Exit code 0 when every stop was reached and passed its checks. The program sits beside the
// veskar program, where the printing feature finds its stamping library.
#include "app/entry/AppWiring.h"
#include "app/shell/VeskarApp.h"
#include "di/DevMode.h"
#include "features/scanning/ScanningWiring.h"
#include "features/auth/AuthWiring.h"
#include "shared/icons/MaterialIcons.h"
#include "shared/plugins/PluginsWiring.h"
#include "shared/tempfiles/TempFilesWiring.h"
#include "shared/theme/AppTheme.h"
#include "shared/theme/ThemeWiring.h"

#include "ChannelRegistry.h"
#include "ShownWidgets.h"
#include "XwdFrame.h"
#include "seed/FilledScans.h"
#include "seed/Seed.h"

#include <veskar/async/BlockingWait.h>
#include <veskar/backend/BackendProviders.h>
#include <veskar/di/Container.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPdfView>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QStackedWidget>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <functional>
#include <iostream>
#include <map>
#include <stdexcept>

namespace {

using namespace veskar;

/// A stop that was not reached; the tour ends with the last frame kept.
struct TourFailure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

/// What a rectangle of a frame holds.
struct RegionStats
{
    // Counts what was really inspected, after clipping to the image, so an area that is empty or
    // lies outside the frame leaves it at 0.
    int pixels = 0;
    int dark = 0;  // grey below 140: text and lines
    int light = 0; // grey above 235: paper and cards
    // Distinct colours once every channel is cut to its upper four bits, so slight shades from
    // anti-aliasing mostly fall together.
    int colours = 0;

    // The shares return 0 for an empty region instead of dividing by zero, so a check such as
    // lightShare() > 0.3 fails when its widget was not found.
    double darkShare() const { return pixels > 0 ? double(dark) / pixels : 0; }
    double lightShare() const { return pixels > 0 ? double(light) / pixels : 0; }
};

// Walks the pixels of `area` once and gathers the tallies. With both `extra` and `extraCount`
// given, it also counts the pixels that `extra` accepts. That count is added to what `*extraCount`
// already holds, so callers start it at 0. A call that needs just the extra count discards the
// returned stats.
RegionStats inspect(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& extra = {},
                    int* extraCount = nullptr)
{
    RegionStats stats;
    QSet<QRgb> colours;
    // Clipping keeps the scan inside the image. For an empty intersection bottom() is less than
    // top(), so the loops do not run and all counts stay 0.
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        // Rows are read as 32-bit pixels, so the image has to be in one of the 32-bit RGB formats;
        // another depth would be misread here without any error.
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = line[x];
            const int grey = qGray(p);
            ++stats.pixels;
            stats.dark += grey < 140 ? 1 : 0;
            stats.light += grey > 235 ? 1 : 0;
            // The mask drops alpha and the low four bits of red, green and blue. 0x121212 and
            // 0x1F1F1F both become 0x101010 and count as one colour, while 0x202020 is a second
            // one.
            colours.insert(p & 0xF0F0F0);
            if (extra && extraCount != nullptr && extra(p))
                ++*extraCount;
        }
    }
    stats.colours = int(colours.size());
    return stats;
}

// Compares channels with each other instead of with a fixed colour, so shades of green pass and
// greys do not. RGB 46, 125, 50 passes, since 125 is above 86 and above 70; the pale 200, 235, 210
// fails, since 235 is not above 240.
bool isGreen(QRgb p)
{
    return qGreen(p) > qRed(p) + 40 && qGreen(p) > qBlue(p) + 20;
}

// Demands a wide lead of blue over red and a smaller one over green. RGB 25, 118, 210 passes,
// since 210 is above 105 and above 148; a grey has equal channels and fails.
bool isBlue(QRgb p)
{
    return qBlue(p) > qRed(p) + 80 && qBlue(p) > qGreen(p) + 30;
}

// A lower limit than the one for RegionStats::light: a pixel of grey 220 counts as scanned paper
// here but not as light there.
bool isScannedPaper(QRgb p)
{
    return qGray(p) > 200;
}

// Holds one scenario's run against the live shell. The scenario methods click and type, wait with
// waitFor, take a frame and record checks with expect. A stop that cannot be reached throws
// through fail and ends the run, whereas a failed check is counted and the tour goes on. Widgets
// are looked up by object name at the moment they are needed, because pages change between stops.
class Tour
{
public:
    // Keeps a reference to the window, so the window must outlive the tour; the paths and the
    // values are the tour's own copies.
    Tour(QWidget& window, QString framePath, QString outDir, std::map<QString, QString> values)
        : m_window(window)
        , m_framePath(std::move(framePath))
        , m_outDir(std::move(outDir))
        , m_values(std::move(values))
    {
    }

    QString value(const QString& name) const
    {
        const auto it = m_values.find(name);
        // An empty value counts as missing. This matters because main looks up optional names with
        // operator[], which leaves an empty entry in the map for a name that was not given.
        if (it == m_values.end() || it->second.isEmpty())
            throw TourFailure("missing " + name.toStdString() + "=...");
        return it->second;
    }

    // Failed checks so far; main turns a count above 0 into exit code 1 after the scenario has run
    // to its end.
    int failures() const { return m_failures; }

    // ---- finding widgets

    QList<QWidget*> shown(const QString& objectName) const { return testing::shownWidgets(objectName); }

    // Callers treat a null result as "not on the screen now" and test for it inside their waits.
    // `within` limits the search to one card, row or dialog where the same object name occurs
    // several times.
    template<typename T = QWidget>
    T* one(const QString& objectName, QWidget* within = nullptr) const
    {
        return testing::shownWidget<T>(objectName, within);
    }

    QString textOf(const QString& objectName, QWidget* within = nullptr) const
    {
        return testing::shownText(objectName, within);
    }

    QWidget* byAccessibleName(const QString& name) const { return testing::shownWidgetByAccessibleName(name); }

    // ---- acting

    void click(QWidget* widget, const char* what)
    {
        // Callers pass the result of a lookup straight in, so a widget that is not shown arrives
        // as null. fail does not return, which makes the pointer valid from here on.
        if (widget == nullptr)
            fail(std::string("nothing to click for ") + what);
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            // A disabled button ignores the click, and the tour would notice that only when the
            // next wait timed out. Stopping here names the real cause.
            if (!button->isEnabled())
                fail(std::string("disabled: ") + what);
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        } else {
            QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        }
    }

    void type(QLineEdit* field, const QString& text, const char* what)
    {
        // A field that was not found ends the tour here with its plain name, which lets callers
        // hand over lookups without testing them first.
        if (field == nullptr)
            fail(std::string("no field for ") + what);
        field->setFocus(Qt::OtherFocusReason);
        // Selects the old content so that the first typed character replaces it. With an empty
        // text nothing is typed, and the old content would stay, selected.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        // Key by key with the character as the event's text: QTest's own key table knows ASCII only.
        for (const QChar ch : text) {
            // Key code 0 stands for no particular key; the line edit inserts the event's text,
            // which is why Polish letters arrive intact. The loop goes by UTF-16 units, one press
            // and release per unit.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(field, &press);
            QApplication::sendEvent(field, &release);
        }
    }

    // Runs an external command to its end and accepts nothing but a normal exit with code 0. The
    // call blocks this thread without running the application's event loop, so the shell does not
    // react while the command works.
    void run(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        // Error output is merged into standard output so that readAll below yields the command's
        // own message for the failure text.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        // waitForFinished also returns false when the program could not be started, so a command
        // that is not installed ends in the same failure as one that runs longer than 30 seconds.
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            fail(QStringLiteral("%1 %2 failed: %3")
                     .arg(program, arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(process.readAll()))
                     .toStdString());
    }

    // ---- waiting and frames

    /// Waits until `condition` holds; on a time-out keeps the frame as <stop>-timeout.png and fails.
    void waitFor(const QString& stop, const char* what, const std::function<bool()>& condition, int timeoutMs = 30000)
    {
        // qWaitFor keeps the event loop turning between its tries, so the application goes on
        // working while the tour waits. Conditions may run many times; those that capture local
        // pointers by reference leave the widgets they found there for the steps after the wait.
        if (QTest::qWaitFor(condition, timeoutMs))
            return;
        // The picture has to be taken before fail throws, as it is the record of what the screen
        // showed instead of the expected state.
        save(frame(), stop + QStringLiteral("-timeout"));
        fail(QStringLiteral("%1: timed out waiting for %2").arg(stop, QString::fromLatin1(what)).toStdString());
    }

    /// The window (or another top-level `area`, such as a dialog) as the X server shows it now.
    QImage frame(QWidget* area = nullptr)
    {
        // The order of the steps gives a current picture: pending events first, so that layouts
        // and state changes take effect, then a synchronous repaint of the visible top-level
        // windows, then the round trip to the X server, and last the read of the frame-buffer
        // file. Reading earlier could pick up a half-drawn or older screen.
        QCoreApplication::processEvents();
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible())
                top->repaint();
        }
        // A reply from the X server: every drawing request sent before it has been carried out.
        if (QScreen* screen = QGuiApplication::primaryScreen())
            (void)screen->grabWindow(0, 0, 0, 1, 1);
        QString error;
        const QImage screen = testing::readXwdFrame(m_framePath, &error);
        // An unreadable frame file ends the tour with the reader's own message, since no later
        // check could mean anything without a picture.
        if (screen.isNull())
            fail(error.toStdString());
        QWidget& shown = area != nullptr ? *area : m_window;
        // The widget's global position is used directly as pixels of the frame buffer, which needs
        // a device pixel ratio of 1 and a screen that starts at 0, 0. Parts of the window beyond
        // the screen's edge would come back as zero pixels.
        return screen.copy(QRect(shown.mapToGlobal(QPoint(0, 0)), shown.size()));
    }

    /// The frame once two frames 150 ms apart are alike (entrances and fades have ended).
    QImage settledFrame(const QString& stop, QWidget* area = nullptr)
    {
        // Compares each frame with the one before it and returns the first that equals its
        // predecessor. Anything that keeps moving prevents this, which is why main turns off the
        // caret's blinking and the countdown overlay of the printing tour is taken with frame
        // instead.
        QImage previous = frame(area);
        // Sixty rounds with a pause of 150 ms give the screen at least 9 seconds to come to rest
        // before the stop fails.
        for (int i = 0; i < 60; ++i) {
            QTest::qWait(150);
            QImage next = frame(area);
            if (next == previous)
                return next;
            previous = std::move(next);
        }
        // Keeps the last frame taken, so the file shows what was still on the screen when the
        // rounds ran out. The function needs no return after fail, which always throws.
        save(previous, stop + QStringLiteral("-timeout"));
        fail(stop.toStdString() + ": the screen did not settle");
    }

    // A picture that cannot be written is reported on stderr but does not count as a failed check,
    // so it does not change the exit code by itself.
    void save(const QImage& image, const QString& stop) const
    {
        const QString path = QDir(m_outDir).filePath(stop + QStringLiteral(".png"));
        if (!image.save(path, "PNG"))
            std::cerr << "cannot write " << path.toStdString() << '\n';
        else
            std::cout << "frame: " << path.toStdString() << std::endl;
    }

    /// The rectangle of `widget` in window coordinates (also for widgets of other top-level windows).
    QRect rectOf(QWidget* widget) const
    {
        // An empty rectangle makes inspect return zero counts, so a missing widget shows up as a
        // failed check instead of a crash.
        if (widget == nullptr)
            return {};
        // Frames of the main window start at its top left corner, hence the subtraction: with the
        // window at 10, 10, a widget at 110, 60 on the screen gets the rectangle's origin 100, 50.
        // A frame cut to a dialog has another origin, and these coordinates do not fit it.
        return QRect(widget->mapToGlobal(QPoint(0, 0)) - m_window.mapToGlobal(QPoint(0, 0)), widget->size());
    }

    // Logs the check whether it passes or not and lets the tour continue, so one run can report
    // several failures. Calls with a constant true just put a line in the log, once the wait
    // before them has succeeded.
    void expect(bool condition, const QString& stop, const QString& text)
    {
        std::cout << (condition ? "  ok   " : "  FAIL ") << stop.toStdString() << ": " << text.toStdString()
                  << std::endl;
        if (!condition)
            ++m_failures;
    }

    // Marked noreturn because callers rely on it: they use a pointer right after testing it for
    // null, and settledFrame ends with this call instead of a return.
    [[noreturn]] void fail(const std::string& text) { throw TourFailure(text); }

    // ---- common steps

    void signIn()
    {
        // main stores the scenario's name among the values, so each scenario keeps its sign-in
        // pictures under its own prefix.
        const QString stop = value(QStringLiteral("scenario")) + QStringLiteral("-sign-in");
        // The start-up screen first; the login page follows on a fresh profile.
        waitFor(
            stop, "the login page", [this] { return one(QStringLiteral("loginPage")) != nullptr; }, 60000);
        // The named widgets are containers; the line edit that takes the keys is a child of each.
        // If the container or its child is missing, type receives null and stops the tour with the
        // field's name.
        auto* email = one(QStringLiteral("emailField"));
        auto* password = one(QStringLiteral("passwordField"));
        type(email != nullptr ? email->findChild<QLineEdit*>() : nullptr, value(QStringLiteral("email")), "e-mail");
        type(password != nullptr ? password->findChild<QLineEdit*>() : nullptr, m_password, "password");
        click(one(QStringLiteral("loginButton")), "the sign-in button");
        // The search form serves as the sign that signing in worked; a refused login leaves it
        // absent and ends the tour with the picture of that screen.
        waitFor(stop, "the catalogue after signing in",
                [this] { return one(QStringLiteral("searchingForm")) != nullptr; });
    }

    // Has to be called before a scenario starts, because signIn types this text; otherwise nothing
    // would be typed into the password field.
    void setPassword(QString password) { m_password = std::move(password); }

    // ---- the creator: catalogue, creator page with its live preview, generate page

    void creator()
    {
        // Uses up the profile's draft: it opens the draft, publishes it and then checks that it is
        // no longer listed. A further run therefore needs a profile that holds one draft again.
        signIn();
        const QString shortUid = value(QStringLiteral("shortUid"));

        QString stop = QStringLiteral("creator-catalogue");
        waitFor(stop, "the list", [this] { return one(QStringLiteral("surveyCard")) != nullptr; });
        // Narrows the list to the template under test, so that the wait below can insist on
        // exactly one card.
        type(one<QLineEdit>(QStringLiteral("searchField")), shortUid, "the search field");
        // The drafts card opens on a click on its header.
        waitFor(stop, "the drafts card", [this] { return one(QStringLiteral("draftsHeader")) != nullptr; });
        click(one(QStringLiteral("draftsHeader")), "the drafts card's header");
        QWidget* card = nullptr;
        QWidget* draftRow = nullptr;
        // Fills `card` and `draftRow` on every try and sets them to null while there is not
        // exactly one of each. While the filter is still working, three cards give null and the
        // wait goes on; the comparison of the short identifier then makes sure that the one card
        // left is the right one.
        waitFor(stop, "the seeded template alone in the list and the draft", [&] {
            const auto cards = shown(QStringLiteral("surveyCard"));
            card = cards.size() == 1 ? cards.front() : nullptr;
            const auto rows = shown(QStringLiteral("draftRow"));
            draftRow = rows.size() == 1 ? rows.front() : nullptr;
            return card != nullptr && draftRow != nullptr && textOf(QStringLiteral("surveyShortUid"), card) == shortUid;
        });
        QImage image = settledFrame(stop);
        save(image, stop);
        {
            int green = 0;
            int blue = 0;
            // One pass yields both the text statistics of the card and the number of its green
            // pixels.
            const RegionStats cardStats = inspect(image, rectOf(card), isGreen, &green);
            (void)inspect(image, rectOf(one(QStringLiteral("openTemplate"), card)), isBlue, &blue);
            expect(cardStats.dark > 400 && cardStats.colours > 8, stop,
                   QStringLiteral("the card shows its texts (%1 dark pixels)").arg(cardStats.dark));
            expect(green > 30, stop, QStringLiteral("the green \"Aktywna\" badge (%1 pixels)").arg(green));
            expect(blue > 800, stop, QStringLiteral("the filled \"Otwórz\" button (%1 blue pixels)").arg(blue));
            const RegionStats drafts = inspect(image, rectOf(one(QStringLiteral("draftsCard"))));
            expect(drafts.dark > 150, stop,
                   QStringLiteral("the drafts card shows the draft (%1 dark pixels)").arg(drafts.dark));
            expect(textOf(QStringLiteral("surveyCreated"), card).startsWith(QStringLiteral("Utworzono: ")), stop,
                   QStringLiteral("the creation date: ") + textOf(QStringLiteral("surveyCreated"), card));
        }

        stop = QStringLiteral("creator-page");
        // Searches inside the draft's own row, so a button of the same name elsewhere on the page
        // cannot be taken instead.
        click(one(QStringLiteral("openDraft"), draftRow), "the draft's \"Otwórz\"");
        QPdfView* pdf = nullptr;
        // A document with pages is not enough, as it could belong to an earlier state of the form;
        // the badge must also say that the preview is current before the frame is taken.
        waitFor(stop, "the creator with a current preview", [&] {
            pdf = one<QPdfView>(QStringLiteral("previewPdf"));
            return one(QStringLiteral("creatingPage")) != nullptr && pdf != nullptr && pdf->document() != nullptr
                   && pdf->document()->pageCount() > 0
                   && textOf(QStringLiteral("previewBadgeText")) == QStringLiteral("Aktualny");
        });
        image = settledFrame(stop);
        save(image, stop);
        {
            // Measures the viewport and not the whole view, so the view's frame and scroll bars do
            // not enter the paper and text counts.
            const RegionStats page = inspect(image, rectOf(pdf->viewport()));
            expect(page.lightShare() > 0.25 && page.dark > 800, stop,
                   QStringLiteral("the preview shows a printed page (%1 % paper, %2 dark pixels)")
                       .arg(qRound(page.lightShare() * 100))
                       .arg(page.dark));
            int green = 0;
            (void)inspect(image, rectOf(one(QStringLiteral("previewBadge"))), isGreen, &green);
            expect(green > 10, stop, QStringLiteral("the green \"Aktualny\" badge (%1 pixels)").arg(green));
            // Starts as a null rectangle, which uniting with the first card replaces by that
            // card's own; afterwards it is the box around all shown cards, gaps included.
            QRect cards;
            for (QWidget* c : shown(QStringLiteral("questionCard")))
                cards |= rectOf(c);
            const RegionStats panel = inspect(image, cards.intersected(QRect(QPoint(0, 0), m_window.size())));
            // The emptiness test looks at the union before it is cut to the window, so it tells
            // whether any card was found, while the dark pixels come from the visible part.
            expect(!cards.isEmpty() && panel.dark > 1500, stop,
                   QStringLiteral("the question cards (%1 dark pixels)").arg(panel.dark));
            // If this check fails it is recorded, and the click at the next stop then ends the
            // tour, because click refuses a disabled button.
            auto* generate = one<QAbstractButton>(QStringLiteral("generate"));
            expect(generate != nullptr && generate->isEnabled(), stop, QStringLiteral("\"Generuj ankietę\" enabled"));
        }

        stop = QStringLiteral("creator-generate");
        click(one(QStringLiteral("generate")), "\"Generuj ankietę\"");
        // Publishing gets 60 seconds instead of the usual 30. Both the page and its headline are
        // required, since the page alone does not say that the survey is ready.
        waitFor(
            stop, "the published survey",
            [this] {
                return one(QStringLiteral("generatePdfPage")) != nullptr
                       && textOf(QStringLiteral("headline")) == QStringLiteral("Ankieta jest gotowa");
            },
            60000);
        image = settledFrame(stop);
        save(image, stop);
        {
            int green = 0;
            const RegionStats page = inspect(image, rectOf(one(QStringLiteral("generatePdfPage"))), isGreen, &green);
            expect(green > 300, stop, QStringLiteral("the green check of success (%1 pixels)").arg(green));
            expect(page.dark > 800, stop, QStringLiteral("the texts and buttons (%1 dark pixels)").arg(page.dark));
        }

        // Back to the list: the published draft is gone and stays gone.
        stop = QStringLiteral("creator-back-to-list");
        click(one(QStringLiteral("backToList")), "\"Wróć do listy ankiet\"");
        waitFor(stop, "the catalogue", [this] { return one(QStringLiteral("surveyCard")) != nullptr; });
        QTest::qWait(1500); // a draft written back on the way out would be listed by now
        image = settledFrame(stop);
        save(image, stop);
        // The header was on the screen at the first stop with one draft, so its absence after the
        // pause shows that the list of drafts has become empty.
        expect(one(QStringLiteral("draftsHeader")) == nullptr, stop,
               QStringLiteral("no draft listed after publishing it"));
    }

    // ---- printing: ready, a refusing queue, resumed to success

    void printing()
    {
        // Sends the same batch of three copies twice: first to a queue that was told to refuse
        // jobs, then again after the queue accepts them. If the tour stops between the two
        // commands, the queue is left refusing and has to be set back with cupsaccept before
        // another run.
        signIn();
        const QString title = value(QStringLiteral("title"));
        const QString shortUid = value(QStringLiteral("shortUid"));
        const QString queue = value(QStringLiteral("queue"));

        QString stop = QStringLiteral("printing-ready");
        click(byAccessibleName(QStringLiteral("Drukuj")), "the side navigation's \"Drukuj\"");
        waitFor(stop, "the printing screen with its list", [this] {
            return one(QStringLiteral("printPage")) != nullptr && one(QStringLiteral("templateCard")) != nullptr;
        });
        type(one<QLineEdit>(QStringLiteral("templateSearch")), title, "the list's search field");
        QWidget* card = nullptr;
        // The search goes by title, which other templates may share, so the one remaining card
        // must also carry the expected short identifier.
        waitFor(stop, "the linked template alone in the list", [&] {
            const auto cards = shown(QStringLiteral("templateCard"));
            card = cards.size() == 1 ? cards.front() : nullptr;
            return card != nullptr && textOf(QStringLiteral("uidBadge"), card) == shortUid;
        });
        click(card, "the template card");
        QComboBox* printers = nullptr;
        int index = -1;
        // Keeps waiting while the combo box is missing or disabled, and while the queue is not yet
        // among its items. `index` stays at -1 until an item matches.
        waitFor(stop, "the printer list", [&] {
            printers = one<QComboBox>(QStringLiteral("printerCombo"));
            if (printers == nullptr || !printers->isEnabled())
                return false;
            for (int i = 0; i < printers->count(); ++i) {
                // An item matches by its visible text or by the end of its data. With the queue
                // named Q1, either the text Q1 or data such as a/b/Q1 is accepted.
                if (printers->itemText(i) == queue || printers->itemData(i).toString().endsWith(queue))
                    index = i;
            }
            return index >= 0;
        });
        // Setting the index in code does not emit activated, which a combo box sends for a user's
        // pick; the line below sends it by hand so that the screen sees a real choice.
        printers->setCurrentIndex(index);
        emit printers->activated(index); // the user's choice
        // The number is repeated in the texts expected later, "0 z 3 egzemplarzy" and "Ponów
        // pozostałe (3)", so it has to be changed in all of these places together.
        type(one<QLineEdit>(QStringLiteral("copiesField")), QStringLiteral("3"), "the copies field");
        auto* print = one<QAbstractButton>(QStringLiteral("printButton"));
        // Looks the button up again on each try, so `print` points to the one shown when the wait
        // ends. The later stops reuse this pointer and read its changing text.
        waitFor(stop, "the preview and an enabled \"Drukuj\"", [&] {
            print = one<QAbstractButton>(QStringLiteral("printButton"));
            return print != nullptr && print->isEnabled() && print->text() == QStringLiteral("Drukuj")
                   && one(QStringLiteral("previewSheet")) != nullptr
                   && textOf(QStringLiteral("pageCounter")).startsWith(QStringLiteral("Strona 1 z "));
        });
        QImage image = settledFrame(stop);
        save(image, stop);
        {
            const RegionStats sheet = inspect(image, rectOf(one(QStringLiteral("previewSheet"))));
            expect(sheet.lightShare() > 0.3 && sheet.dark > 400, stop,
                   QStringLiteral("the preview shows page 1 (%1 % paper, %2 dark pixels)")
                       .arg(qRound(sheet.lightShare() * 100))
                       .arg(sheet.dark));
            const RegionStats list = inspect(image, rectOf(card));
            expect(list.dark > 150, stop, QStringLiteral("the chosen template's card (%1 dark pixels)").arg(list.dark));
            int blue = 0;
            (void)inspect(image, rectOf(print), isBlue, &blue);
            expect(blue > 500, stop, QStringLiteral("the enabled print button (%1 blue pixels)").arg(blue));
            // The item may have been found through its data alone; this check asks that the text
            // shown to the user names the queue as well.
            expect(printers->currentText().contains(queue), stop,
                   QStringLiteral("the queue: ") + printers->currentText());
            expect(one<QLineEdit>(QStringLiteral("copiesField"))->text() == QStringLiteral("3"), stop,
                   QStringLiteral("3 copies"));
        }

        stop = QStringLiteral("printing-rejected");
        // The queue must refuse jobs before the click. In the other order the first copy could
        // already be accepted, and the expected count of 0 out of 3 would not appear.
        run(QStringLiteral("cupsreject"), {queue});
        click(print, "\"Drukuj\"");
        // Several signs must agree: the batch card is shown, its count stands at 0 of 3, the same
        // button now offers the remaining 3 copies and is enabled, and a notice is on the screen.
        // Waiting for one of them could catch the screen halfway through the change.
        waitFor(
            stop, "the pending run after the queue refused the first copy",
            [&] {
                return one(QStringLiteral("printBatchStatus")) != nullptr
                       && textOf(QStringLiteral("batchCount"))
                              == QStringLiteral("Wysłano do drukarki: 0 z 3 egzemplarzy")
                       && print->text() == QStringLiteral("Ponów pozostałe (3)") && print->isEnabled()
                       && one(QStringLiteral("noticeMessage")) != nullptr;
            },
            60000);
        image = settledFrame(stop);
        save(image, stop);
        {
            const RegionStats batch = inspect(image, rectOf(one(QStringLiteral("printBatchStatus"))));
            expect(batch.dark > 300, stop, QStringLiteral("the pending batch card (%1 dark pixels)").arg(batch.dark));
            // If the notice has gone by now, its rectangle is empty, and the test for more than 0
            // pixels fails the check.
            const RegionStats notice = inspect(image, rectOf(one(QStringLiteral("noticeMessage"))));
            expect(notice.colours > 3 && notice.pixels > 0, stop,
                   QStringLiteral("the error notice: ") + textOf(QStringLiteral("noticeMessage")));
        }

        stop = QStringLiteral("printing-success");
        // Has to come before the click, since the resumed run would otherwise meet the same
        // refusal.
        run(QStringLiteral("cupsaccept"), {queue});
        // The same button as before, now with the text for the remaining copies, so the click
        // continues the pending batch.
        click(print, "\"Ponów pozostałe (3)\"");
        QWidget* overlayCard = nullptr;
        waitFor(
            stop, "the success overlay after its entrance",
            [&] {
                // The entrance counts as over when the card has its full size of 360 by 220 and
                // its opacity effect has reached 1. A card without such an effect is taken as
                // fully visible.
                overlayCard = one(QStringLiteral("successCard"));
                if (overlayCard == nullptr || overlayCard->size() != QSize(360, 220))
                    return false;
                auto* fade = qobject_cast<QGraphicsOpacityEffect*>(overlayCard->graphicsEffect());
                return fade == nullptr || fade->opacity() >= 1.0;
            },
            120000);
        // The overlay's countdown keeps moving, so this frame is taken at once.
        image = frame();
        save(image, stop);
        {
            // Trims 8 pixels from the left, top and right and 30 from the bottom, so the card's
            // edge and lowest strip stay out of the statistics: 360 by 220 becomes 344 by 182. The
            // green check below is counted over the whole card.
            const RegionStats cardStats = inspect(image, rectOf(overlayCard).adjusted(8, 8, -8, -30));
            int green = 0;
            (void)inspect(image, rectOf(overlayCard), isGreen, &green);
            expect(cardStats.lightShare() > 0.6 && cardStats.dark > 200, stop,
                   QStringLiteral("the overlay's card with its texts (%1 % light, %2 dark pixels)")
                       .arg(qRound(cardStats.lightShare() * 100))
                       .arg(cardStats.dark));
            expect(green > 300, stop, QStringLiteral("the green check (%1 pixels)").arg(green));
            // A fixed patch near the window's top left corner. It holds 200 by 120, or 24000
            // pixels, so the check allows fewer than 1200 light ones.
            const RegionStats scrim = inspect(image, QRect(20, 20, 200, 120));
            expect(scrim.lightShare() < 0.05, stop,
                   QStringLiteral("the scrim darkens the screen (%1 % light)").arg(qRound(scrim.lightShare() * 100)));
            expect(textOf(QStringLiteral("successTitle")) == QStringLiteral("Wysłano do drukarki"), stop,
                   textOf(QStringLiteral("successTitle")));
        }
        // The overlay closes itself; nothing is pending any more.
        waitFor(
            stop, "the overlay to close and the run to end",
            [&] {
                return one(QStringLiteral("successCard")) == nullptr
                       && one(QStringLiteral("printBatchStatus")) == nullptr
                       && print->text() == QStringLiteral("Drukuj");
            },
            15000);
        expect(true, stop, QStringLiteral("the overlay closed and nothing is pending"));
    }

    // ---- results: the summary over the whole period, its chart report, the response export

    void results()
    {
        // Walks from the summary to the chart report and back, then through the export dialog. The
        // period chosen at the first stop matters, since the survey's answers must be on the
        // screen before the reports are opened.
        signIn();
        const QString shortUid = value(QStringLiteral("shortUid"));

        QString stop = QStringLiteral("results-summary");
        click(byAccessibleName(QStringLiteral("Podsumowanie")), "the side navigation's \"Podsumowanie\"");
        QComboBox* picker = nullptr;
        int index = -1;
        waitFor(stop, "the survey picker with the demo's survey", [&] {
            picker = one<QComboBox>(QStringLiteral("surveyPicker"));
            if (picker == nullptr || one(QStringLiteral("surveyResultsPage")) == nullptr)
                return false;
            for (int i = 0; i < picker->count(); ++i) {
                // Picker entries end with the short identifier in brackets; with the value abc, an
                // entry "Title (abc)" matches whatever its title is.
                if (picker->itemText(i).endsWith(QStringLiteral("(%1)").arg(shortUid)))
                    index = i;
            }
            return index >= 0;
        });
        // When the survey is already the current one, no choice is made, so the page is not told
        // of a change that did not happen.
        if (picker->currentIndex() != index) {
            picker->setCurrentIndex(index);
            emit picker->activated(index); // the user's choice
        }
        // The demo's pages lie in 2024; the panel starts with today's quarter.
        QAbstractButton* whole = nullptr;
        // The shortcut is found by its text among the panel's visible buttons, and `whole` stays
        // null until it appears.
        waitFor(stop, "the \"Cały okres\" shortcut", [&] {
            auto* panel = one(QStringLiteral("summarySettingsPanel"));
            if (panel == nullptr)
                return false;
            for (auto* button : panel->findChildren<QAbstractButton*>()) {
                if (button->isVisible() && button->text() == QStringLiteral("Cały okres"))
                    whole = button;
            }
            return whole != nullptr;
        });
        click(whole, "\"Cały okres\"");
        click(one(QStringLiteral("applyPeriod")), "\"Zastosuj zakres\"");
        // An empty or zero count means that the answers of the wide period have not arrived yet.
        // The picker must still name the survey, and exactly three question rows must be shown,
        // which ties this stop to the demo survey.
        waitFor(stop, "the survey's answers over the whole period", [&] {
            const QString fills = textOf(QStringLiteral("fillCount"));
            return picker->currentText().endsWith(QStringLiteral("(%1)").arg(shortUid)) && !fills.isEmpty()
                   && fills != QStringLiteral("0") && shown(QStringLiteral("questionRow")).size() == 3;
        });
        auto* chartButton = one<QAbstractButton>(QStringLiteral("chartPdfExportButton"));
        // The button is looked up afresh on each try, and the pointer found last is the one
        // clicked at the next stop.
        waitFor(stop, "an enabled chart report button", [&] {
            chartButton = one<QAbstractButton>(QStringLiteral("chartPdfExportButton"));
            return chartButton != nullptr && chartButton->isEnabled();
        });
        QImage image = settledFrame(stop);
        save(image, stop);
        {
            const RegionStats panel = inspect(image, rectOf(one(QStringLiteral("summarySettingsPanel"))));
            expect(panel.dark > 800, stop, QStringLiteral("the settings panel (%1 dark pixels)").arg(panel.dark));
            QRect rows;
            for (QWidget* row : shown(QStringLiteral("questionRow")))
                rows |= rectOf(row);
            const RegionStats list = inspect(image, rows.intersected(QRect(QPoint(0, 0), m_window.size())));
            expect(!rows.isEmpty() && list.dark > 300, stop,
                   QStringLiteral("the question rows (%1 dark pixels)").arg(list.dark));
            // Puts the number of answers in the log; the wait above has already ruled out an empty
            // text and 0.
            expect(true, stop, QStringLiteral("answers: ") + textOf(QStringLiteral("fillCount")));
        }

        stop = QStringLiteral("results-chart-report");
        click(chartButton, "the chart report button");
        QWidget* viewer = nullptr;
        // The viewer must also have grown beyond 200 by 150 pixels, so the frame is not taken
        // before the layout has given it room.
        waitFor(
            stop, "the chart report page with a previewed page",
            [&] {
                viewer = one(QStringLiteral("pdf-preview-viewer"));
                return one(QStringLiteral("pdf-preview-page")) != nullptr
                       && one(QStringLiteral("pdf-editor")) != nullptr && viewer != nullptr && viewer->width() > 200
                       && viewer->height() > 150;
            },
            60000);
        image = settledFrame(stop);
        save(image, stop);
        {
            const RegionStats page = inspect(image, rectOf(viewer));
            expect(page.lightShare() > 0.2 && page.dark > 300 && page.colours > 6, stop,
                   QStringLiteral("the preview shows a report page (%1 % paper, %2 dark pixels, %3 colours)")
                       .arg(qRound(page.lightShare() * 100))
                       .arg(page.dark)
                       .arg(page.colours));
            expect(textOf(QStringLiteral("pdf-start-settings")).startsWith(QStringLiteral("Początkowo: ")), stop,
                   textOf(QStringLiteral("pdf-start-settings")));
        }

        stop = QStringLiteral("results-export-dialog");
        click(one(QStringLiteral("pdf-back")), "the chart report's back button");
        // The report page must be gone and the export button enabled. Testing the button alone
        // could pass before the change of pages is finished.
        waitFor(stop, "the summary again", [&] {
            auto* button = one<QAbstractButton>(QStringLiteral("exportResponses"));
            return one(QStringLiteral("pdf-preview-page")) == nullptr && button != nullptr && button->isEnabled();
        });
        // The dialog runs its own event loop: its stop is walked from inside it.
        std::exception_ptr failure;
        // Set at the end of the walk whether it succeeded or failed. The wait after the click
        // needs it, because a dialog that is not on the screen could also be one that has not
        // opened yet.
        bool walked = false;
        // The timer has to be armed before the click, as the click returns only when the dialog
        // has closed. It fires inside the dialog's event loop and works on locals of this method
        // by reference, which stay alive because the method waits for `walked`.
        QTimer::singleShot(0, [&] {
            try {
                QWidget* dialog = nullptr;
                // The dialog exists before its content does, so the wait asks for page 2 of its
                // stack as well.
                waitFor(
                    stop, "the export dialog with the answers",
                    [&] {
                        dialog = one(QStringLiteral("responseExportDialog"));
                        auto* stack = dialog != nullptr ? dialog->findChild<QStackedWidget*>() : nullptr;
                        return stack != nullptr && stack->currentIndex() == 2;
                    },
                    60000);
                const QImage shot = settledFrame(stop, dialog);
                save(shot, stop);
                // The picture is cut to the dialog, so its own rectangle is used here; rectOf
                // would give coordinates of the main window.
                const RegionStats box = inspect(shot, shot.rect());
                expect(box.lightShare() > 0.4 && box.dark > 1500, stop,
                       QStringLiteral("the dialog with its options and preview (%1 % light, %2 dark pixels)")
                           .arg(qRound(box.lightShare() * 100))
                           .arg(box.dark));
                expect(!textOf(QStringLiteral("exportPeriod"), dialog).isEmpty(), stop,
                       QStringLiteral("the period: ") + textOf(QStringLiteral("exportPeriod"), dialog));
                // Closing the dialog ends its event loop and lets the click that opened it return.
                click(one(QStringLiteral("exportClose"), dialog), "the dialog's close button");
            } catch (...) {
                // An exception must not pass through Qt's event loop. It is kept here and thrown
                // again after the dialog has closed.
                failure = std::current_exception();
                // Without this the dialog would stay open after a failure, and the click below
                // would never return.
                if (auto* open = qobject_cast<QDialog*>(one(QStringLiteral("responseExportDialog"))))
                    open->reject();
            }
            walked = true;
        });
        click(one(QStringLiteral("exportResponses")), "\"Eksportuj odpowiedzi…\"");
        waitFor(stop, "the dialog to close",
                [&] { return walked && one(QStringLiteral("responseExportDialog")) == nullptr; });
        // From here the failure travels the normal way, through the scenario to main, with its
        // original message.
        if (failure)
            std::rethrow_exception(failure);
    }

    // ---- scanning: a folder of filled pages imported, the session, its list and the page viewer

    void scanningTour()
    {
        // Relies on main having replaced the folder picker and unlocked the developer mode, which
        // it does when the `scans` value is given. The folder must yield exactly three pages that
        // are read successfully, as the later waits compare with 3.
        signIn();

        QString stop = QStringLiteral("scanning-session");
        click(byAccessibleName(QStringLiteral("Skanuj")), "the side navigation's \"Skanuj\"");
        QComboBox* units = nullptr;
        waitFor(stop, "the units of the scanning screen", [&] {
            units = one<QComboBox>(QStringLiteral("josDropdown"));
            return one(QStringLiteral("scanConfigView")) != nullptr && units != nullptr && units->count() > 0;
        });
        units->setCurrentIndex(0);
        // Entry 0 may already be the current one, and setCurrentIndex then signals nothing;
        // activated is sent in any case, as when a user picks the entry again.
        emit units->activated(0); // the user's choice
        click(one(QStringLiteral("todayButton")), "\"Dzisiaj\"");
        auto* import = one<QAbstractButton>(QStringLiteral("importFolderButton"));
        waitFor(stop, "an enabled folder import", [&] {
            import = one<QAbstractButton>(QStringLiteral("importFolderButton"));
            return import != nullptr && import->isEnabled();
        });
        {
            // The configuration with its choices made, before the import starts a session.
            const QString config = QStringLiteral("scanning-config");
            auto* refresh = one<QAbstractButton>(QStringLiteral("refreshScannersButton"));
            // The refresh button being enabled again is the sign that the search for scanners has
            // ended; a frame taken before that could still change.
            waitFor(config, "the scanners listed", [&] { return refresh != nullptr && refresh->isEnabled(); });
            const QImage image = settledFrame(config);
            save(image, config);
            const RegionStats view = inspect(image, rectOf(one(QStringLiteral("scanConfigView"))));
            expect(view.dark > 1000 && view.colours > 8, config,
                   QStringLiteral("the steps and the action panel (%1 dark pixels)").arg(view.dark));
            // The unit box is editable, so its text could differ from the chosen entry. Comparing
            // the two shows that the choice has reached the field.
            expect(units->lineEdit() != nullptr && units->lineEdit()->text() == units->itemText(0), config,
                   QStringLiteral("the chosen unit in the field: ") + units->currentText());
        }
        click(import, "\"Wczytaj skany z folderu\"");
        QWidget* session = nullptr;
        QWidget* successes = nullptr;
        // Waits up to 240000 ms, or four minutes, as every page has to be read before the session
        // ends. The title, the enabled finish button and the success counter must all agree.
        waitFor(
            stop, "the finished session with three read pages",
            [&] {
                session = one(QStringLiteral("scanSessionView"));
                auto* finish = one<QAbstractButton>(QStringLiteral("finishSessionButton"));
                // Cleared on each try so that a card found earlier, whose value or widget may have
                // changed since, does not satisfy the condition.
                successes = nullptr;
                for (QWidget* card : shown(QStringLiteral("counterCard"))) {
                    // Counter cards share one object name and differ by their label, so the right
                    // one is found by its text and accepted once its value is 3.
                    for (auto* label : card->findChildren<QLabel*>()) {
                        if (label->text() == QStringLiteral("Gotowe")
                            && textOf(QStringLiteral("counterValue"), card) == QStringLiteral("3"))
                            successes = card;
                    }
                }
                return session != nullptr && successes != nullptr && finish != nullptr && finish->isEnabled()
                       && textOf(QStringLiteral("sessionTitle")) == QStringLiteral("Skanowanie zakończone");
            },
            240000);
        QImage image = settledFrame(stop);
        save(image, stop);
        {
            const RegionStats view = inspect(image, rectOf(session));
            expect(view.dark > 1000 && view.colours > 8, stop,
                   QStringLiteral("the session view (%1 dark pixels, %2 colours)").arg(view.dark).arg(view.colours));
            int green = 0;
            (void)inspect(image, rectOf(one(QStringLiteral("sessionBanner"))), isGreen, &green);
            expect(green > 100, stop,
                   QStringLiteral("the green banner of the finished session (%1 pixels)").arg(green));
            const RegionStats card = inspect(image, rectOf(successes));
            expect(card.colours > 3 && card.pixels > 0, stop,
                   QStringLiteral("the \"Gotowe\" counter: ") + textOf(QStringLiteral("counterValue"), successes));
        }

        stop = QStringLiteral("scanning-list");
        // The counter card itself is the way to the list of its pages, so the pointer found by the
        // wait above is clicked here.
        click(successes, "the \"Gotowe\" counter");
        QWidget* list = nullptr;
        waitFor(stop, "the list with three cards", [&] {
            list = one(QStringLiteral("scanListView"));
            return list != nullptr && shown(QStringLiteral("scanCard")).size() == 3;
        });
        image = settledFrame(stop);
        save(image, stop);
        {
            const RegionStats view = inspect(image, rectOf(list));
            expect(view.dark > 1000, stop, QStringLiteral("the list (%1 dark pixels)").arg(view.dark));
            // front() needs a list that is not empty, which the wait for exactly three cards has
            // just ensured.
            QWidget* first = shown(QStringLiteral("scanCard")).front();
            // Scanned paper is light grey, a little darker than the screen's white.
            int paper = 0;
            const RegionStats preview =
                inspect(image, rectOf(one(QStringLiteral("scanPreview"), first)), isScannedPaper, &paper);
            // More than half of the thumbnail must be paper: of 10000 pixels at least 5001. The
            // dark pixels show that the page has print on it and is not a blank sheet.
            expect(preview.pixels > 0 && paper > preview.pixels / 2 && preview.dark > 30, stop,
                   QStringLiteral("the page's thumbnail (%1 of %2 pixels paper, %3 dark)")
                       .arg(paper)
                       .arg(preview.pixels)
                       .arg(preview.dark));
            expect(!textOf(QStringLiteral("statusLabel"), first).isEmpty(), stop,
                   QStringLiteral("the status: ") + textOf(QStringLiteral("statusLabel"), first));
        }

        stop = QStringLiteral("scanning-viewer");
        // Looks the first card up again, since the pointer above ended with its block.
        click(one(QStringLiteral("reviewButton"), shown(QStringLiteral("scanCard")).front()),
              "the card's review button");
        QWidget* viewer = nullptr;
        // The page must be wider than 200 pixels as well as present, so that the frame shows the
        // picture after its layout.
        waitFor(stop, "the page viewer with its answers", [&] {
            viewer = one(QStringLiteral("zoomedScanViewer"));
            auto* page = one(QStringLiteral("scanImageWithAnswers"));
            return viewer != nullptr && page != nullptr && page->width() > 200;
        });
        image = settledFrame(stop);
        save(image, stop);
        {
            // The page lies on the dimmed screen; its answer boxes are framed in colour.
            int paper = 0;
            int green = 0;
            const QRect area = rectOf(one(QStringLiteral("scanImageWithAnswers")));
            const RegionStats page = inspect(image, area, isScannedPaper, &paper);
            (void)inspect(image, area, isGreen, &green);
            // This limit is an absolute count, so the page must be shown large: 300 by 400 pixels
            // hold 120000 and could pass, 200 by 400 hold 80000 and could not.
            expect(paper > 100000 && page.colours > 20, stop,
                   QStringLiteral("the scanned page (%1 paper pixels, %2 colours)").arg(paper).arg(page.colours));
            expect(green > 20, stop, QStringLiteral("the green frames of marked answers (%1 pixels)").arg(green));
            expect(!textOf(QStringLiteral("viewerFileName")).isEmpty(), stop,
                   QStringLiteral("the file: ") + textOf(QStringLiteral("viewerFileName")));
        }
    }

private:
    QWidget& m_window;
    QString m_framePath;
    QString m_outDir;
    // The NAME=VALUE arguments together with the scenario's name; read through value(), which
    // refuses missing and empty entries.
    std::map<QString, QString> m_values;
    QString m_password;
    int m_failures = 0;
};

} // namespace

// Prepares the application as the real program does, shows the shell and runs one scenario on it.
// Returns 0 when the tour passed, 2 when too few arguments were given and 1 for any other failure.
// The password is read from the first line of stdin, so it does not appear among the arguments.
int main(int argc, char** argv)
{
    using namespace veskar;
    // As the veskar program names itself: the profile's folders follow from these names.
    QApplication::setOrganizationName(QStringLiteral("Veskar"));
    QApplication::setApplicationName(QStringLiteral("veskar"));
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // The program's own name is argument 0, so four entries mean a scenario, the frame file and
    // the output folder; the pairs follow from index 4.
    if (arguments.size() < 4) {
        std::cerr << "usage: veskar-screen-tour creator|printing|results FRAME_FILE OUT_DIR NAME=VALUE...\n";
        return 2;
    }
    // A blinking caret would keep the screen from settling.
    QApplication::setCursorFlashTime(0);
    std::map<QString, QString> values;
    for (const QString& argument : arguments.mid(4)) {
        const auto eq = argument.indexOf(QLatin1Char('='));
        // Splits at the first equals sign: title=a=b gives the name title and the value a=b.
        // Arguments without a sign, or with nothing before it, are skipped, and a repeated name
        // keeps its last value.
        if (eq > 0)
            values[argument.left(eq)] = argument.mid(eq + 1);
    }
    // Written after the loop, so the first argument wins over a scenario=... pair.
    values[QStringLiteral("scenario")] = arguments.at(1);
    // Also creates missing parent folders, and an existing folder is no error.
    QDir().mkpath(arguments.at(3));
    // Checked before the shell is built, because icons drawn without their font would spoil the
    // frames in ways the later checks explain badly.
    if (const QString error = icons::iconFontError(); !error.isEmpty()) {
        std::cerr << error.toStdString() << '\n';
        return 1;
    }

    try {
        // Declared in this order so that the views go first, then the providers, then the plugins.
        const auto plugins = seed::makePluginRegistry();
        di::Container container;
        plugins::installPluginRegistry(container, plugins.get());
        // A lookup with operator[] adds an empty entry when the name is missing, so the reader
        // receives an empty text in that case.
        const seed::LocalServer server = seed::readLocalServer(values[QStringLiteral("server")]);
        backend::BackendConfig config;
        config.url = server.url;
        config.anonKey = server.anonKey;
        auto client = backend::BackendClient::create(config, auth::makeSessionStorage());
        // The client's start is waited for here, so the container and the shell receive a client
        // whose initialization has finished.
        async::blockingWait(client->initialize());
        backend::installBackendClient(container, client);
        theme::applyTheme(app, *container.read(theme::appThemeProvider));
        // Scenarios without this value keep the application's own folder picker and leave the
        // developer mode as it is.
        if (const QString scans = values[QStringLiteral("scans")]; !scans.isEmpty()) {
            // The folder dialog's answer; the local import itself is offered in the developer mode.
            container.overrideWith(
                scanning::scanFilePickerProvider, [scans](di::Ref& ref) -> std::shared_ptr<scanning::ScanFilePicker> {
                    // The folder's name is captured by value, because the picker is built later,
                    // when the local of the if statement may no longer exist.
                    return seed::folderScanPicker(ref.read(tempfiles::fileRefRepositoryProvider), scans);
                });
            container.read(devModeProvider)->unlock();
        }

        app::VeskarApp shell(false, app::shellServices(container));
        shell.setWindowTitle(QStringLiteral("Veskar"));
        // The window spans 10 to 1290 across and 10 to 730 down, so the screen of the X server
        // must be at least 1290 by 730 pixels; a smaller one would cut the frames.
        shell.setGeometry(10, 10, 1280, 720);
        shell.show();

        // Built after the shell is shown and destroyed before it, which keeps the tour's reference
        // to the window valid.
        Tour tour(shell, arguments.at(2), arguments.at(3), values);
        // Takes the first line without its line break; at the end of the input the password is
        // empty, and the sign-in then cannot reach the catalogue.
        tour.setPassword(QTextStream(stdin).readLine());
        if (arguments.at(1) == QLatin1String("creator"))
            tour.creator();
        else if (arguments.at(1) == QLatin1String("printing"))
            tour.printing();
        else if (arguments.at(1) == QLatin1String("results"))
            tour.results();
        else if (arguments.at(1) == QLatin1String("scanning"))
            tour.scanningTour();
        else
            throw TourFailure("unknown scenario " + arguments.at(1).toStdString());
        // Reached when the scenario ran to its end; the failed checks have already been printed
        // one by one, so the total is enough here.
        if (tour.failures() > 0) {
            std::cerr << tour.failures() << " check(s) failed\n";
            return 1;
        }
    } catch (const std::exception& e) {
        // Receives failures of the preparation as well as stops that were not reached. The shell
        // and the container have been destroyed by the time this message is printed.
        std::cerr << "tour stopped: " << e.what() << '\n';
        return 1;
    }
    std::cout << "tour passed" << std::endl;
    return 0;
}
