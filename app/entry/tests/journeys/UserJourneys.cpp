// The program as a user meets it, on an X server (Xvfb, the xcb platform): the host's main window
// and its real platform plugins (CUPS printing, the SANE helper, the PDF rasteriser), the
// application library's root with its start-up sequence, and the toolkit's own file dialogs typed
// into as a user types. Only the backend's address differs from the program's: the local backend of
// the test. Every file the program writes is read back by a tool that shares nothing with it.
//
// Usage: veskar-user-journeys FRAME_FILE OUT_DIR NAME=VALUE...   (the password on stdin)
//   server    the local backend's localbase.json          email  the account to sign in with
//   title     the title the survey is created under       saves  an empty folder for saved files
//   seed      veskar-seed (fills the created survey's pages) seedNumber  its random seed
//   filled    an empty folder for the filled pages        scans  where the pages are imported from
//   reader    read_output.py
// Exit code 0 when every journey passed. Frames are kept as OUT_DIR/journey-*.png; on a failure the
// last frame is kept as journey-failure.png and the visible windows are listed.
#include "app/entry/AppWiring.h"
#include "features/scanning/presentation/ZoomedScanViewer.h"
#include "shared/icons/MaterialIcons.h"
#include "shared/theme/AppTheme.h"
#include "shared/theme/ThemeWiring.h"

#include "ChannelRegistry.h"
#include "HostWindow.h"
#include "ShownWidgets.h"
#include "XwdFrame.h"
#include "plugins/RegisterPlugins.h"

#include <veskar/di/Container.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPdfView>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QSet>
#include <QStackedWidget>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <cstdlib>
#include <algorithm>
#include <exception>
#include <functional>
#include <iostream>
#include <map>
#include <stdexcept>

namespace {

using namespace veskar;

/// A step that was not reached or a file that did not read back as it should.
struct JourneyFailure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

class Journeys
{
public:
    Journeys(QWidget& window, QString framePath, QString outDir, std::map<QString, QString> values)
        : m_window(window)
        , m_framePath(std::move(framePath))
        , m_outDir(std::move(outDir))
        , m_values(std::move(values))
    {
    }

    QString value(const QString& name) const
    {
        const auto it = m_values.find(name);
        if (it == m_values.end() || it->second.isEmpty())
            throw JourneyFailure("missing " + name.toStdString() + "=...");
        return it->second;
    }

    void setPassword(QString password) { m_password = std::move(password); }

    // ---- finding widgets

    static QList<QWidget*> shown(const QString& objectName) { return testing::shownWidgets(objectName); }

    template<typename T = QWidget>
    static T* one(const QString& objectName, QWidget* within = nullptr)
    {
        return testing::shownWidget<T>(objectName, within);
    }

    static QString textOf(const QString& objectName, QWidget* within = nullptr)
    {
        return testing::shownText(objectName, within);
    }

    static QWidget* byAccessibleName(const QString& name) { return testing::shownWidgetByAccessibleName(name); }

    static QAbstractButton* buttonWithText(QWidget* within, const QString& text)
    {
        if (within == nullptr)
            return nullptr;
        for (auto* button : within->findChildren<QAbstractButton*>()) {
            if (button->isVisible() && button->text() == text)
                return button;
        }
        return nullptr;
    }

    /// The toolkit's file dialog on the screen, if one is open.
    static QFileDialog* fileDialog()
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(top); dialog != nullptr && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

    // ---- acting

    void click(QWidget* widget, const QString& what)
    {
        if (widget == nullptr)
            fail(QStringLiteral("nothing to click for ") + what);
        if (!widget->isEnabled())
            fail(QStringLiteral("disabled: ") + what);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }

    void type(QLineEdit* field, const QString& text, const QString& what)
    {
        if (field == nullptr)
            fail(QStringLiteral("no field for ") + what);
        field->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Delete);
        // Key by key with the character as the event's text: QTest's own key table knows ASCII only.
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(field, &press);
            QApplication::sendEvent(field, &release);
        }
    }

    /// Picks an entry of a drop-down list by its text, as a user's choice (activated).
    void choose(QComboBox* box, const QString& text, const QString& what)
    {
        if (box == nullptr)
            fail(QStringLiteral("no list for ") + what);
        const int index = box->findText(text);
        if (index < 0)
            fail(QStringLiteral("%1 offers no \"%2\"").arg(what, text));
        box->setCurrentIndex(index);
        emit box->activated(index);
    }

    /// Runs a program to the end; its output, or a failure naming it.
    QByteArray run(const QString& program, const QStringList& arguments, int timeoutMs = 120000,
                   const QByteArray& input = {})
    {
        QProcess process;
        process.start(program, arguments);
        if (!input.isEmpty()) {
            process.write(input);
            process.closeWriteChannel();
        }
        bool finished = false;
        // The event loop keeps running: the program's own work continues meanwhile.
        if (!QTest::qWaitFor([&] { return process.waitForFinished(20) || process.state() == QProcess::NotRunning; },
                             timeoutMs)) {
            process.kill();
            process.waitForFinished(2000);
        } else {
            finished = true;
        }
        if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            fail(QStringLiteral("%1 %2 failed: %3 %4")
                     .arg(program, arguments.join(QLatin1Char(' ')),
                          QString::fromLocal8Bit(process.readAllStandardError()),
                          QString::fromLocal8Bit(process.readAllStandardOutput().left(2000))));
        return process.readAllStandardOutput();
    }

    QJsonObject readBack(const QString& kind, const QString& path)
    {
        const QByteArray out = run(QStringLiteral("/usr/bin/python3"), {value(QStringLiteral("reader")), kind, path});
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(out, &error);
        if (!document.isObject())
            fail(QStringLiteral("unreadable answer of read_output.py: ") + error.errorString());
        return document.object();
    }

    // ---- waiting and frames

    /// Waits until `condition` holds; on a time-out the frame is kept and the journey fails.
    void waitFor(const QString& what, const std::function<bool()>& condition, int timeoutMs = 30000)
    {
        if (QTest::qWaitFor(condition, timeoutMs))
            return;
        fail(QStringLiteral("timed out after %1 s waiting for %2").arg(timeoutMs / 1000).arg(what));
    }

    /// The whole screen as the X server shows it now.
    QImage screen()
    {
        QCoreApplication::processEvents();
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible())
                top->repaint();
        }
        // A reply from the X server: every drawing request sent before it has been carried out.
        if (QScreen* s = QGuiApplication::primaryScreen())
            (void)s->grabWindow(0, 0, 0, 1, 1);
        QString error;
        QImage image = testing::readXwdFrame(m_framePath, &error);
        if (image.isNull())
            std::cerr << "no frame: " << error.toStdString() << '\n';
        return image;
    }

    /// Keeps the screen as OUT_DIR/journey-<name>.png once it has stopped changing (or after 6 s).
    void keepFrame(const QString& name)
    {
        QImage previous = screen();
        for (int i = 0; i < 40; ++i) {
            QTest::qWait(150);
            QImage next = screen();
            if (next == previous)
                break;
            previous = std::move(next);
        }
        saveImage(previous, name);
    }

    void saveImage(const QImage& image, const QString& name) const
    {
        const QString path = QDir(m_outDir).filePath(QStringLiteral("journey-%1.png").arg(name));
        if (image.isNull() || !image.save(path, "PNG"))
            std::cerr << "cannot write " << path.toStdString() << '\n';
        else
            std::cout << "frame: " << path.toStdString() << std::endl;
    }

    void ok(const QString& text) { std::cout << "  ok   " << text.toStdString() << std::endl; }

    void check(bool condition, const QString& text)
    {
        if (!condition)
            fail(text);
        ok(text);
    }

    [[noreturn]] void fail(const QString& text) { throw JourneyFailure(text.toStdString()); }

    /// What a failure leaves for the reader: the screen and the visible windows with their titles.
    void reportFailure()
    {
        saveImage(screen(), QStringLiteral("failure"));
        std::cerr << "visible windows:\n";
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            std::cerr << "  " << top->metaObject()->className() << " \"" << top->objectName().toStdString()
                      << "\" title \"" << top->windowTitle().toStdString() << "\" " << (top->isModal() ? "modal " : "")
                      << top->width() << 'x' << top->height() << '\n';
            if (auto* status = one<QAbstractButton>(QStringLiteral("pdf-save"), top))
                std::cerr << "    chart report's save button: \"" << status->text().toStdString() << "\" "
                          << (status->isEnabled() ? "enabled" : "disabled") << '\n';
            for (auto* label : top->findChildren<QLabel*>()) {
                if (top->isModal() && label->isVisible() && !label->text().isEmpty())
                    std::cerr << "    text: " << label->text().toStdString() << '\n';
            }
            if (auto* save = one<QAbstractButton>(QStringLiteral("exportSave"), top))
                std::cerr << "    export dialog's save button: \"" << save->text().toStdString() << "\" "
                          << (save->isEnabled() ? "enabled" : "disabled") << '\n';
        }
        for (QWidget* notice : shown(QStringLiteral("noticeMessage"))) {
            if (auto* label = qobject_cast<QLabel*>(notice))
                std::cerr << "  notice: " << label->text().toStdString() << '\n';
        }
    }

    // ---- dialogs

    /// Presses `trigger` and answers the dialog it opens with `answer`, whether the dialog runs its
    /// own event loop (exec) or is awaited by the program (open): the answer is armed first.
    void withDialog(const QString& what, const std::function<void()>& trigger, const std::function<void()>& answer)
    {
        bool done = false;
        std::exception_ptr failure;
        QTimer::singleShot(0, [&] {
            try {
                answer();
            } catch (...) {
                failure = std::current_exception();
                // Whatever still asks stands aside, so that the journey can report.
                if (QFileDialog* dialog = fileDialog())
                    dialog->reject();
            }
            done = true;
        });
        trigger();
        waitFor(
            what + QStringLiteral(" to be answered"), [&] { return done; }, 120000);
        if (failure)
            std::rethrow_exception(failure);
    }

    /// Types `path` into the open file dialog's file name field and presses Enter, as a user would.
    void answerFileDialog(const QString& name, const QString& path)
    {
        QFileDialog* dialog = nullptr;
        waitFor(QStringLiteral("the file dialog"), [&] { return (dialog = fileDialog()) != nullptr; });
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (field == nullptr)
            fail(QStringLiteral("the file dialog has no file name field (a native dialog?)"));
        // Typed into the focused field of the active dialog: an unfocused field is overwritten by
        // what the dialog's list selects while the path is typed.
        dialog->activateWindow();
        QApplication::setActiveWindow(dialog);
        field->setFocus(Qt::OtherFocusReason);
        waitFor(
            QStringLiteral("the file dialog's file name field to take the keyboard"), [&] { return field->hasFocus(); },
            10000);
        // Pasted as a whole, as a user pastes a path: typed key by key, each partial path that names a
        // folder would select that folder in the dialog's list, and Enter would then open the folder.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Delete);
        field->insert(path);
        if (field->text() != path)
            fail(QStringLiteral("the file dialog's field reads \"%1\" after typing \"%2\"").arg(field->text(), path));
        // A completion list over the field would take the Enter.
        if (field->completer() != nullptr && field->completer()->popup() != nullptr)
            field->completer()->popup()->hide();
        keepFrame(name);
        std::cout << "  file dialog \"" << dialog->windowTitle().toStdString() << "\" in "
                  << dialog->directory().absolutePath().toStdString() << ", typed " << field->text().toStdString()
                  << ", selected " << dialog->selectedFiles().join(QLatin1Char('|')).toStdString() << std::endl;
        QObject::connect(dialog, &QFileDialog::filesSelected, [](const QStringList& files) {
            std::cout << "  file dialog answered " << files.join(QLatin1Char('|')).toStdString() << std::endl;
        });
        QTest::keyClick(field, Qt::Key_Return);
        waitFor(QStringLiteral("the file dialog to close"), [] { return fileDialog() == nullptr; });
    }

    /// Waits until the program has written `path` completely: present and no longer growing.
    void waitForFile(const QString& path, const QString& what, int timeoutMs = 60000)
    {
        qint64 size = -1;
        int still = 0;
        waitFor(
            what + QStringLiteral(" at ") + path,
            [&] {
                const QFileInfo info(path);
                if (!info.exists() || info.size() == 0)
                    return false;
                still = info.size() == size ? still + 1 : 0;
                size = info.size();
                return still >= 3;
            },
            timeoutMs);
    }

    // ---- sign-in

    void signIn()
    {
        // The start-up screen first; the login page follows on a fresh profile.
        waitFor(
            QStringLiteral("the login page"), [] { return one(QStringLiteral("loginPage")) != nullptr; }, 90000);
        auto* email = one(QStringLiteral("emailField"));
        auto* password = one(QStringLiteral("passwordField"));
        type(email != nullptr ? email->findChild<QLineEdit*>() : nullptr, value(QStringLiteral("email")),
             QStringLiteral("e-mail"));
        type(password != nullptr ? password->findChild<QLineEdit*>() : nullptr, m_password, QStringLiteral("password"));
        keepFrame(QStringLiteral("sign-in"));
        click(one(QStringLiteral("loginButton")), QStringLiteral("the sign-in button"));
        waitFor(
            QStringLiteral("the catalogue after signing in"),
            [] { return one(QStringLiteral("searchingForm")) != nullptr; }, 60000);
        ok(QStringLiteral("signed in as ") + value(QStringLiteral("email")));
    }

    // ---- results: the summary of a survey over its whole period

    /// Opens the summary of `shortUid` over the whole period; returns the answers' count it shows.
    int openSummary(const QString& shortUid)
    {
        click(byAccessibleName(QStringLiteral("Podsumowanie")),
              QStringLiteral("the side navigation's \"Podsumowanie\""));
        QComboBox* picker = nullptr;
        int index = -1;
        waitFor(QStringLiteral("the survey picker with the survey"), [&] {
            picker = one<QComboBox>(QStringLiteral("surveyPicker"));
            if (picker == nullptr || one(QStringLiteral("surveyResultsPage")) == nullptr)
                return false;
            index = -1;
            for (int i = 0; i < picker->count(); ++i) {
                if (picker->itemText(i).endsWith(QStringLiteral("(%1)").arg(shortUid)))
                    index = i;
            }
            return index >= 0;
        });
        if (picker->currentIndex() != index) {
            picker->setCurrentIndex(index);
            emit picker->activated(index); // the user's choice
        }
        QAbstractButton* whole = nullptr;
        waitFor(QStringLiteral("the \"Cały okres\" shortcut"), [&] {
            whole = buttonWithText(one(QStringLiteral("summarySettingsPanel")), QStringLiteral("Cały okres"));
            return whole != nullptr;
        });
        click(whole, QStringLiteral("\"Cały okres\""));
        click(one(QStringLiteral("applyPeriod")), QStringLiteral("\"Zastosuj zakres\""));
        waitFor(
            QStringLiteral("the survey's answers over the whole period"),
            [&] {
                const QString fills = textOf(QStringLiteral("fillCount"));
                auto* report = one<QAbstractButton>(QStringLiteral("chartPdfExportButton"));
                return picker->currentText().endsWith(QStringLiteral("(%1)").arg(shortUid)) && !fills.isEmpty()
                       && fills != QStringLiteral("0") && !shown(QStringLiteral("questionRow")).isEmpty()
                       && report != nullptr && report->isEnabled();
            },
            60000);
        return textOf(QStringLiteral("fillCount")).toInt();
    }

    // ---- the saves: chart report PDF, XLSX, CSV, ZIP, chart PNG, crop PNG

    void chartReportPdf(const QString& saves)
    {
        click(one(QStringLiteral("chartPdfExportButton")), QStringLiteral("the chart report button"));
        QAbstractButton* save = nullptr;
        waitFor(
            QStringLiteral("the chart report page with its preview and \"Zapisz PDF\""),
            [&] {
                save = one<QAbstractButton>(QStringLiteral("pdf-save"));
                return one(QStringLiteral("pdf-preview-page")) != nullptr
                       && one(QStringLiteral("pdf-preview-viewer")) != nullptr && save != nullptr && save->isEnabled()
                       && save->text() == QStringLiteral("Zapisz PDF");
            },
            90000);
        keepFrame(QStringLiteral("chart-report"));
        const QString path = QDir(saves).filePath(QStringLiteral("raport wykresów.pdf"));
        withDialog(
            QStringLiteral("the chart report's save dialog"),
            [&] { click(one<QAbstractButton>(QStringLiteral("pdf-save")), QStringLiteral("\"Zapisz PDF\"")); },
            [&] { answerFileDialog(QStringLiteral("chart-report-save-dialog"), path); });
        waitForFile(path, QStringLiteral("the chart report PDF"), 120000);
        waitFor(
            QStringLiteral("the chart report page to be usable again"),
            [&] {
                auto* button = one<QAbstractButton>(QStringLiteral("pdf-save"));
                auto* back = one<QAbstractButton>(QStringLiteral("pdf-back"));
                return button != nullptr && button->isEnabled() && button->text() == QStringLiteral("Zapisz PDF")
                       && back != nullptr && back->isEnabled();
            },
            60000);
        keepFrame(QStringLiteral("chart-report-saved"));

        const QString info = QString::fromUtf8(run(QStringLiteral("pdfinfo"), {path}));
        const QRegularExpression pages(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption);
        const auto match = pages.match(info);
        check(match.hasMatch() && match.captured(1).toInt() >= 1,
              QStringLiteral("pdfinfo reads the chart report: %1 page(s)").arg(match.captured(1)));
        check(info.contains(QStringLiteral("595.")) && info.contains(QStringLiteral("841.")),
              QStringLiteral("the report is A4"));
        const QString prefix = QDir(saves).filePath(QStringLiteral("report-page"));
        run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-f"),
                                         QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                                         QStringLiteral("-singlefile"), QStringLiteral("-png"), path, prefix});
        const QJsonObject page = readBack(QStringLiteral("png"), prefix + QStringLiteral(".png"));
        check(page[QStringLiteral("width")].toInt() > 300 && page[QStringLiteral("dark")].toDouble() > 0.005,
              QStringLiteral("pdftoppm renders page 1 with content (%1 % dark)")
                  .arg(page[QStringLiteral("dark")].toDouble() * 100, 0, 'f', 2));
        click(one(QStringLiteral("pdf-back")), QStringLiteral("the chart report's back arrow"));
        waitFor(
            QStringLiteral("the summary again"),
            [] {
                auto* button = one<QAbstractButton>(QStringLiteral("exportResponses"));
                return one(QStringLiteral("pdf-preview-page")) == nullptr && button != nullptr && button->isEnabled();
            },
            30000);
    }

    /// One save of the response export dialog: layout and format chosen, the path typed in.
    void exportOnce(QWidget* dialog, const QString& layout, const QString& format, const QString& path,
                    const QString& frame)
    {
        choose(one<QComboBox>(QStringLiteral("exportFormat"), dialog), format, QStringLiteral("the format list"));
        choose(one<QComboBox>(QStringLiteral("exportLayout"), dialog), layout, QStringLiteral("the layout list"));
        waitFor(QStringLiteral("an enabled save button of the export dialog"), [&] {
            auto* save = one<QAbstractButton>(QStringLiteral("exportSave"), dialog);
            return save != nullptr && save->isEnabled();
        });
        keepFrame(frame);
        withDialog(
            QStringLiteral("the export's save dialog"),
            [&] {
                click(one<QAbstractButton>(QStringLiteral("exportSave"), dialog),
                      QStringLiteral("the export's save button"));
            },
            [&] { answerFileDialog(frame + QStringLiteral("-save-dialog"), path); });
        waitForFile(path, QStringLiteral("the export"), 120000);
        waitFor(
            QStringLiteral("the export dialog to be usable again"),
            [&] {
                auto* save = one<QAbstractButton>(QStringLiteral("exportSave"), dialog);
                auto* close = one<QAbstractButton>(QStringLiteral("exportClose"), dialog);
                return save != nullptr && save->isEnabled() && close != nullptr && close->isEnabled();
            },
            60000);
    }

    /// The answers as the export has them, one row per page: for each question of the plan ("q0",
    /// "q1", ...) the variants' 1/0 cells (columns p<page>_<question>_a<n>).
    static QList<QStringList> exportedMarks(const QJsonArray& table, const QStringList& questions)
    {
        const QJsonArray header = table.at(0).toArray();
        QList<QStringList> rows;
        for (int r = 1; r < table.size(); ++r) {
            const QJsonArray row = table.at(r).toArray();
            QStringList marks;
            for (const QString& question : questions) {
                QString cells;
                for (int c = 0; c < header.size(); ++c) {
                    const QString name = header.at(c).toString();
                    if (name.startsWith(QStringLiteral("p1_%1_a").arg(question)))
                        cells += row.at(c).toString();
                }
                marks << question + QLatin1Char('=') + cells;
            }
            rows << marks;
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    /// The export's cells against what markgen's pen drew (expected.json beside the filled pages),
    /// with the one mark the viewer took off: some page's mark of some question is gone, nothing else.
    void compareWithMarksDrawn(const QJsonArray& table)
    {
        QFile file(value(QStringLiteral("expected")));
        if (!file.open(QIODevice::ReadOnly))
            fail(QStringLiteral("cannot read ") + file.fileName());
        const QJsonArray pages = QJsonDocument::fromJson(file.readAll()).object()[QStringLiteral("pages")].toArray();
        // The variants of each question, as the export's header counts them.
        QStringList questions;
        std::map<QString, int> variants;
        const QJsonArray header = table.at(0).toArray();
        const QRegularExpression column(QStringLiteral("^p1_(q\\d+)_a(\\d+)$"));
        for (const auto& cell : header) {
            const auto match = column.match(cell.toString());
            if (!match.hasMatch())
                continue;
            if (!questions.contains(match.captured(1)))
                questions << match.captured(1);
            variants[match.captured(1)] = std::max(variants[match.captured(1)], match.captured(2).toInt());
        }
        const auto drawn = [&](const QJsonObject& answers, const QString& without) {
            QStringList marks;
            for (const QString& question : questions) {
                QString cells(variants[question], QLatin1Char('0'));
                if (question != without) {
                    for (const auto& bubble : answers[question].toArray())
                        cells[bubble.toInt()] = QLatin1Char('1');
                }
                marks << question + QLatin1Char('=') + cells;
            }
            return marks;
        };
        const QList<QStringList> exported = exportedMarks(table, questions);
        for (const QStringList& row : exported)
            std::cout << "    exported: " << row.join(QLatin1Char(' ')).toStdString() << '\n';
        int matches = 0;
        for (int corrected = 0; corrected < pages.size(); ++corrected) {
            const QJsonObject answers = pages.at(corrected).toObject()[QStringLiteral("answers")].toObject();
            for (const QString& question : questions) {
                if (answers[question].toArray().isEmpty())
                    continue;
                QList<QStringList> expected;
                for (int p = 0; p < pages.size(); ++p)
                    expected << drawn(pages.at(p).toObject()[QStringLiteral("answers")].toObject(),
                                      p == corrected ? question : QString());
                std::sort(expected.begin(), expected.end());
                if (expected == exported) {
                    ++matches;
                    ok(QStringLiteral("the cells equal the marks drawn with %1's mark of %2 taken off")
                           .arg(pages.at(corrected).toObject()[QStringLiteral("file")].toString(), question));
                }
            }
        }
        check(matches >= 1 && !questions.isEmpty(),
              QStringLiteral("the export holds what was drawn, corrected once (%1 question(s) compared)")
                  .arg(questions.size()));
    }

    void responseExports(const QString& saves, int fills)
    {
        const QString xlsx = QDir(saves).filePath(QStringLiteral("odpowiedzi.xlsx"));
        const QString csv = QDir(saves).filePath(QStringLiteral("odpowiedzi.csv"));
        const QString zip = QDir(saves).filePath(QStringLiteral("pełne dane.zip"));
        withDialog(
            QStringLiteral("the response export dialog"),
            [&] { click(one(QStringLiteral("exportResponses")), QStringLiteral("\"Eksportuj odpowiedzi…\"")); },
            [&] {
                QWidget* dialog = nullptr;
                waitFor(
                    QStringLiteral("the export dialog with the answers"),
                    [&] {
                        dialog = one(QStringLiteral("responseExportDialog"));
                        auto* stack = dialog != nullptr ? dialog->findChild<QStackedWidget*>() : nullptr;
                        return stack != nullptr && stack->currentIndex() == 2;
                    },
                    90000);
                const QString columns = QStringLiteral("Szczegółowe odpowiedzi A/B");
                exportOnce(dialog, columns, QStringLiteral("Excel"), xlsx, QStringLiteral("export-xlsx"));
                exportOnce(dialog, columns, QStringLiteral("CSV"), csv, QStringLiteral("export-csv"));
                exportOnce(dialog, QStringLiteral("Pełny eksport danych"), QStringLiteral("CSV"), zip,
                           QStringLiteral("export-zip"));
                click(one(QStringLiteral("exportClose"), dialog), QStringLiteral("the export dialog's close button"));
                waitFor(QStringLiteral("the export dialog to close"),
                        [] { return one(QStringLiteral("responseExportDialog")) == nullptr; });
            });

        // The same table through two readers: openpyxl's cells equal the csv module's.
        const QJsonObject book = readBack(QStringLiteral("xlsx"), xlsx);
        const QJsonObject sheets = book[QStringLiteral("sheets")].toObject();
        check(!sheets.isEmpty(), QStringLiteral("openpyxl reads the XLSX: sheets ") + sheets.keys().join(", "));
        const QJsonArray sheet = sheets.begin()->toArray();
        const QJsonArray table = readBack(QStringLiteral("csv"), csv)[QStringLiteral("rows")].toArray();
        check(table.size() == fills + 1,
              QStringLiteral("the CSV holds a header and one row per answered page (%1 rows, %2 pages)")
                  .arg(table.size() - 1)
                  .arg(fills));
        check(sheet.size() == table.size(),
              QStringLiteral("the XLSX has as many rows as the CSV (%1, %2)").arg(sheet.size()).arg(table.size()));
        int compared = 0;
        const QJsonArray header = table.at(0).toArray();
        for (int row = 0; row < table.size(); ++row) {
            const QJsonArray a = sheet.at(row).toArray();
            const QJsonArray b = table.at(row).toArray();
            for (int col = 0; col < b.size(); ++col) {
                const QString csvCell = b.at(col).toString();
                const QString xlsxCell = a.at(col).toString();
                if (csvCell != xlsxCell)
                    fail(QStringLiteral("row %1 column \"%2\": XLSX \"%3\", CSV \"%4\"")
                             .arg(row)
                             .arg(header.at(col).toString(), xlsxCell, csvCell));
                ++compared;
            }
        }
        ok(QStringLiteral("%1 cells alike in the XLSX and the CSV").arg(compared));
        compareWithMarksDrawn(table);

        const QJsonObject files = readBack(QStringLiteral("zip"), zip)[QStringLiteral("files")].toObject();
        int csvFiles = 0;
        for (auto it = files.begin(); it != files.end(); ++it)
            csvFiles += it.key().endsWith(QStringLiteral(".csv")) && it.value().isArray() ? 1 : 0;
        check(csvFiles == 4, QStringLiteral("zipfile reads the ZIP with four CSV files: ") + files.keys().join(", "));
    }

    void chartAndCropPngs(const QString& saves)
    {
        // A closed question's chart.
        QWidget* closedRow = nullptr;
        for (QWidget* row : shown(QStringLiteral("questionRow"))) {
            if (closedRow == nullptr && textOf(QStringLiteral("typeBadge"), row) == QStringLiteral("Zamknięte"))
                closedRow = row;
        }
        click(one(QStringLiteral("showResults"), closedRow), QStringLiteral("the first question's \"Pokaż wyniki\""));
        QAbstractButton* png = nullptr;
        waitFor(
            QStringLiteral("the question's chart with \"Eksportuj PNG\""),
            [&] {
                png = one<QAbstractButton>(QStringLiteral("exportPng"));
                return one(QStringLiteral("questionDetailsPage")) != nullptr
                       && one(QStringLiteral("chartView")) != nullptr && png != nullptr && png->isEnabled();
            },
            60000);
        keepFrame(QStringLiteral("chart"));
        const QString chart = QDir(saves).filePath(QStringLiteral("wykres.png"));
        withDialog(
            QStringLiteral("the chart's save dialog"),
            [&] { click(one<QAbstractButton>(QStringLiteral("exportPng")), QStringLiteral("\"Eksportuj PNG\"")); },
            [&] { answerFileDialog(QStringLiteral("chart-save-dialog"), chart); });
        waitForFile(chart, QStringLiteral("the chart PNG"));
        const QJsonObject chartImage = readBack(QStringLiteral("png"), chart);
        check(chartImage[QStringLiteral("width")].toInt() > 200
                  && chartImage[QStringLiteral("dark")].toDouble() > 0.001,
              QStringLiteral("the chart PNG decodes: %1 x %2")
                  .arg(chartImage[QStringLiteral("width")].toInt())
                  .arg(chartImage[QStringLiteral("height")].toInt()));

        // The open question's crops.
        click(one(QStringLiteral("backToQuestions")), QStringLiteral("the way back to the questions"));
        QWidget* openRow = nullptr;
        waitFor(QStringLiteral("the question rows again"), [&] {
            const auto rows = shown(QStringLiteral("questionRow"));
            openRow = nullptr;
            for (QWidget* row : rows) {
                if (textOf(QStringLiteral("typeBadge"), row) == QStringLiteral("Otwarte"))
                    openRow = row;
            }
            return !rows.isEmpty() && openRow != nullptr;
        });
        click(one(QStringLiteral("showResults"), openRow), QStringLiteral("the open question's \"Pokaż wyniki\""));
        QAbstractItemView* grid = nullptr;
        waitFor(
            QStringLiteral("the open answers' crops"),
            [&] {
                grid = one<QAbstractItemView>(QStringLiteral("cropGrid"));
                return grid != nullptr && grid->model() != nullptr && grid->model()->rowCount() > 0;
            },
            60000);
        QTest::qWait(500); // the first crop's picture is made on a worker
        keepFrame(QStringLiteral("crops"));
        const QRect first = grid->visualRect(grid->model()->index(0, 0));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, first.center());
        QAbstractButton* saveImage = nullptr;
        waitFor(QStringLiteral("the crop's preview with \"Zapisz obraz\""), [&] {
            saveImage = one<QAbstractButton>(QStringLiteral("saveImage"));
            return saveImage != nullptr && saveImage->isEnabled();
        });
        keepFrame(QStringLiteral("crop-preview"));
        // The crop is saved into a folder the user picks, under a name of the program's.
        const QString cropFolder = QDir(saves).filePath(QStringLiteral("obrazy odpowiedzi"));
        QDir().mkpath(cropFolder);
        withDialog(
            QStringLiteral("the crop's folder dialog"),
            [&] { click(one<QAbstractButton>(QStringLiteral("saveImage")), QStringLiteral("\"Zapisz obraz\"")); },
            [&] { answerFileDialog(QStringLiteral("crop-save-dialog"), cropFolder); });
        QString crop;
        waitFor(
            QStringLiteral("a PNG in ") + cropFolder,
            [&] {
                const QStringList files = QDir(cropFolder).entryList({QStringLiteral("*.png")}, QDir::Files);
                crop = files.isEmpty() ? QString() : QDir(cropFolder).filePath(files.first());
                return !crop.isEmpty();
            },
            60000);
        waitForFile(crop, QStringLiteral("the crop PNG"));
        const QJsonObject cropImage = readBack(QStringLiteral("png"), crop);
        check(cropImage[QStringLiteral("width")].toInt() > 50 && cropImage[QStringLiteral("height")].toInt() > 10,
              QStringLiteral("the crop PNG decodes: %1 x %2")
                  .arg(cropImage[QStringLiteral("width")].toInt())
                  .arg(cropImage[QStringLiteral("height")].toInt()));
        if (auto* image = one<QAbstractButton>(QStringLiteral("saveImage"));
            image != nullptr && image->window() != &m_window)
            QTest::keyClick(image->window(), Qt::Key_Escape);
        keepFrame(QStringLiteral("saves-done"));
    }

    // ---- the creator: a survey with one question of each kind the palette offers, published

    /// The palette's tile that adds a question of the kind its title names.
    static QAbstractButton* paletteTile(const QString& title)
    {
        for (QWidget* tile : shown(QStringLiteral("typeTile"))) {
            if (textOf(QStringLiteral("tileTitle"), tile) == title)
                return qobject_cast<QAbstractButton*>(tile);
        }
        return nullptr;
    }

    /// Adds a question from the palette; returns its new card.
    QWidget* addQuestion(const QString& tileTitle)
    {
        const QList<QWidget*> before = shown(QStringLiteral("questionCard"));
        click(paletteTile(tileTitle), QStringLiteral("the palette's \"") + tileTitle + QLatin1Char('"'));
        QWidget* card = nullptr;
        waitFor(QStringLiteral("a new question card after \"") + tileTitle + QLatin1Char('"'), [&] {
            for (QWidget* c : shown(QStringLiteral("questionCard"))) {
                if (!before.contains(c))
                    card = c;
            }
            return card != nullptr;
        });
        return card;
    }

    /// The text and code fields of a closed question's answer rows, in the card's order.
    static QList<std::pair<QLineEdit*, QLineEdit*>> answerFields(QWidget* card)
    {
        QList<std::pair<QLineEdit*, QLineEdit*>> rows;
        QList<QWidget*> hosts;
        for (QWidget* host : card->findChildren<QWidget*>(QStringLiteral("answerRow"))) {
            if (host->isVisible())
                hosts << host;
        }
        std::sort(hosts.begin(), hosts.end(), [](QWidget* a, QWidget* b) {
            return a->mapTo(a->window(), QPoint()).y() < b->mapTo(b->window(), QPoint()).y();
        });
        for (QWidget* host : hosts) {
            const auto fields = host->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
            if (fields.size() >= 2)
                rows.append(std::pair{fields.at(0), fields.at(1)});
        }
        return rows;
    }

    void createSurvey()
    {
        std::cout << "journey: creator" << std::endl;
        const QString title = value(QStringLiteral("title"));
        click(one(QStringLiteral("createSurvey")), QStringLiteral("\"Utwórz ankietę\""));
        waitFor(QStringLiteral("the creator"), [] {
            return one(QStringLiteral("creatingPage")) != nullptr && one(QStringLiteral("titleField")) != nullptr
                   && paletteTile(QStringLiteral("Odpowiedzi zamknięte")) != nullptr;
        });
        type(one<QLineEdit>(QStringLiteral("titleField")), title, QStringLiteral("the survey's title"));
        keepFrame(QStringLiteral("creator-empty"));

        QWidget* open = addQuestion(QStringLiteral("Pytanie otwarte"));
        type(one<QLineEdit>(QStringLiteral("questionText"), open), QStringLiteral("Co możemy poprawić?"),
             QStringLiteral("the open question's text"));

        QWidget* scale = addQuestion(QStringLiteral("Skala numeryczna"));
        type(one<QLineEdit>(QStringLiteral("questionText"), scale), QStringLiteral("Jak oceniasz opiekę pielęgniarek?"),
             QStringLiteral("the scale's text"));
        type(one<QLineEdit>(QStringLiteral("rangeFrom"), scale), QStringLiteral("1"),
             QStringLiteral("the scale's \"Od\""));
        type(one<QLineEdit>(QStringLiteral("rangeTo"), scale), QStringLiteral("4"),
             QStringLiteral("the scale's \"Do\""));
        waitFor(QStringLiteral("the scale 1—4"),
                [&] { return textOf(QStringLiteral("scalePreview"), scale) == QStringLiteral("1—4"); });

        QWidget* closed = addQuestion(QStringLiteral("Odpowiedzi zamknięte"));
        type(one<QLineEdit>(QStringLiteral("questionText"), closed), QStringLiteral("Czy polecisz nasz oddział?"),
             QStringLiteral("the closed question's text"));
        // A card just added is still being laid out: its button has no height yet.
        QWidget* add = nullptr;
        waitFor(QStringLiteral("\"Dodaj odpowiedź\" laid out"), [&] {
            add = one(QStringLiteral("addAnswer"), closed);
            return add != nullptr && add->height() > 10;
        });
        click(add, QStringLiteral("\"Dodaj odpowiedź\""));
        waitFor(QStringLiteral("a third answer row"), [&] { return answerFields(closed).size() == 3; });
        const std::pair<const char*, const char*> answers[] = {{"Tak, polecę", "1"},
                                                               {"Nie polecę", "2"},
                                                               {"Nie wiem", "9"}};
        const auto rows = answerFields(closed);
        for (int i = 0; i < 3; ++i) {
            type(rows.at(i).first, QString::fromUtf8(answers[i].first), QStringLiteral("an answer's text"));
            type(rows.at(i).second, QString::fromUtf8(answers[i].second), QStringLiteral("an answer's code"));
        }
        // Every kind the palette offers is on the form now.
        for (QWidget* tile : shown(QStringLiteral("typeTile"))) {
            const QString kind = textOf(QStringLiteral("tileTitle"), tile);
            if (kind != QStringLiteral("Pytanie otwarte") && kind != QStringLiteral("Skala numeryczna")
                && kind != QStringLiteral("Odpowiedzi zamknięte"))
                fail(QStringLiteral("the palette offers a kind the journey does not add: ") + kind);
        }
        waitFor(QStringLiteral("three questions marked ready"), [] {
            const auto cards = shown(QStringLiteral("questionCard"));
            return cards.size() == 3 && std::all_of(cards.begin(), cards.end(), [](QWidget* c) {
                       return textOf(QStringLiteral("readyBadge"), c) == QStringLiteral("✓ Gotowe");
                   });
        });
        // The frame shows the closed question's card and the preview drawn from the finished form.
        for (QWidget* w = closed->parentWidget(); w != nullptr; w = w->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(w)) {
                area->ensureWidgetVisible(closed, 0, 0);
                break;
            }
        }
        click(one(QStringLiteral("previewRefresh")), QStringLiteral("the preview's \"Odśwież\""));
        waitFor(
            QStringLiteral("a current preview of the form"),
            [] {
                auto* pdf = one<QPdfView>(QStringLiteral("previewPdf"));
                return pdf != nullptr && pdf->document() != nullptr && pdf->document()->pageCount() > 0
                       && textOf(QStringLiteral("previewBadgeText")) == QStringLiteral("Aktualny");
            },
            90000);
        keepFrame(QStringLiteral("creator-questions"));

        click(one(QStringLiteral("generate")), QStringLiteral("\"Generuj ankietę\""));
        waitFor(
            QStringLiteral("the published survey"),
            [this] {
                if (const QString error = textOf(QStringLiteral("errorMessage")); !error.isEmpty())
                    fail(QStringLiteral("publishing failed: ") + error);
                return one(QStringLiteral("generatePdfPage")) != nullptr
                       && textOf(QStringLiteral("headline")) == QStringLiteral("Ankieta jest gotowa");
            },
            120000);
        keepFrame(QStringLiteral("creator-published"));
        ok(QStringLiteral("the creator published \"%1\"").arg(title));

        // Its code, as the list of surveys shows it.
        click(one(QStringLiteral("backToList")), QStringLiteral("\"Wróć do listy ankiet\""));
        waitFor(QStringLiteral("the list of surveys"), [] { return one(QStringLiteral("searchField")) != nullptr; });
        type(one<QLineEdit>(QStringLiteral("searchField")), title, QStringLiteral("the list's search field"));
        QString shortUid;
        waitFor(
            QStringLiteral("the created survey alone in the list"),
            [&] {
                const auto cards = shown(QStringLiteral("surveyCard"));
                // The title is unique to this run: the search leaves its survey alone.
                if (cards.size() != 1)
                    return false;
                shortUid = textOf(QStringLiteral("surveyShortUid"), cards.front());
                return !shortUid.isEmpty();
            },
            60000);
        keepFrame(QStringLiteral("creator-listed"));
        m_values[QStringLiteral("shortUid")] = shortUid;
        ok(QStringLiteral("the created survey is listed as ") + shortUid);
    }

    /// The created survey's printed form rendered and filled in with markgen's pen by veskar-seed
    /// (expected.json says what was marked), the pages put where the import reads them from.
    void fillPages()
    {
        const QString filled = value(QStringLiteral("filled"));
        const QString scans = value(QStringLiteral("scans"));
        (void)run(value(QStringLiteral("seed")),
                  {QStringLiteral("scans"), QStringLiteral("--server"), value(QStringLiteral("server")),
                   QStringLiteral("--email"), value(QStringLiteral("email")), QStringLiteral("--template"),
                   value(QStringLiteral("shortUid")), QStringLiteral("--forms"), QStringLiteral("3"),
                   QStringLiteral("--seed"), value(QStringLiteral("seedNumber")), QStringLiteral("--out"), filled},
                  180000, m_password.toUtf8() + '\n');
        QDir().mkpath(scans);
        int copied = 0;
        for (const QFileInfo& info : QDir(filled).entryInfoList({QStringLiteral("scan-*")}, QDir::Files)) {
            if (!QFile::copy(info.filePath(), QDir(scans).filePath(info.fileName())))
                fail(QStringLiteral("cannot copy ") + info.filePath());
            ++copied;
        }
        check(copied >= 3, QStringLiteral("veskar-seed filled %1 page(s) of the created survey").arg(copied));
    }

    // ---- printing: three copies to the private cups-pdf queue, their QR codes read by zbarimg

    /// The finished PDFs in cups-pdf's output folder (the submitting user's ~/PDF).
    static QStringList printedFiles(const QString& folder)
    {
        QStringList files;
        for (const QFileInfo& info : QDir(folder).entryInfoList({QStringLiteral("*.pdf")}, QDir::Files)) {
            QFile file(info.filePath());
            if (file.open(QIODevice::ReadOnly) && file.readAll().trimmed().endsWith("%%EOF"))
                files << info.filePath();
        }
        return files;
    }

    void print()
    {
        std::cout << "journey: print" << std::endl;
        const QString title = value(QStringLiteral("title"));
        const QString shortUid = value(QStringLiteral("shortUid"));
        const QString queue = value(QStringLiteral("queue"));
        const QString output = value(QStringLiteral("printed"));
        const QStringList before = printedFiles(output);
        QDir().mkpath(value(QStringLiteral("saves")));

        click(byAccessibleName(QStringLiteral("Drukuj")), QStringLiteral("the side navigation's \"Drukuj\""));
        waitFor(
            QStringLiteral("the printing screen with its list"),
            [] {
                return one(QStringLiteral("printPage")) != nullptr && one(QStringLiteral("templateCard")) != nullptr;
            },
            60000);
        type(one<QLineEdit>(QStringLiteral("templateSearch")), title, QStringLiteral("the list's search field"));
        QWidget* card = nullptr;
        waitFor(QStringLiteral("the journey's survey alone in the list"), [&] {
            const auto cards = shown(QStringLiteral("templateCard"));
            card = cards.size() == 1 ? cards.front() : nullptr;
            return card != nullptr && textOf(QStringLiteral("uidBadge"), card) == shortUid;
        });
        click(card, QStringLiteral("the survey's card"));
        QComboBox* printers = nullptr;
        int index = -1;
        waitFor(
            QStringLiteral("the queue \"") + queue + QStringLiteral("\" in the printer list"),
            [&] {
                printers = one<QComboBox>(QStringLiteral("printerCombo"));
                if (printers == nullptr || !printers->isEnabled())
                    return false;
                index = -1;
                for (int i = 0; i < printers->count(); ++i) {
                    if (printers->itemText(i) == queue || printers->itemData(i).toString().endsWith(queue))
                        index = i;
                }
                return index >= 0;
            },
            60000);
        printers->setCurrentIndex(index);
        emit printers->activated(index); // the user's choice
        type(one<QLineEdit>(QStringLiteral("copiesField")), QStringLiteral("3"), QStringLiteral("the copies field"));
        QAbstractButton* button = nullptr;
        waitFor(
            QStringLiteral("the preview and an enabled \"Drukuj\""),
            [&] {
                button = one<QAbstractButton>(QStringLiteral("printButton"));
                return button != nullptr && button->isEnabled() && button->text() == QStringLiteral("Drukuj")
                       && one(QStringLiteral("previewSheet")) != nullptr;
            },
            60000);
        keepFrame(QStringLiteral("print"));
        click(one<QAbstractButton>(QStringLiteral("printButton")), QStringLiteral("\"Drukuj\""));
        waitFor(
            QStringLiteral("the printed confirmation"),
            [] { return textOf(QStringLiteral("successTitle")) == QStringLiteral("Wysłano do drukarki"); }, 120000);
        keepFrame(QStringLiteral("printed"));

        // Other runs may print into the same folder: the copies are the new files carrying this survey's code.
        QStringList mine;
        int scanned = 0;
        QSet<QString> read;
        waitFor(
            QStringLiteral("three printed copies of the survey in ") + output,
            [&] {
                for (const QString& file : printedFiles(output)) {
                    if (before.contains(file) || read.contains(file))
                        continue;
                    read.insert(file);
                    const QString prefix =
                        QDir(value(QStringLiteral("saves"))).filePath(QStringLiteral("printed-%1").arg(scanned++));
                    run(QStringLiteral("pdftoppm"),
                        {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-f"), QStringLiteral("1"),
                         QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-singlefile"),
                         QStringLiteral("-png"), file, prefix});
                    QProcess zbar;
                    zbar.start(QStringLiteral("zbarimg"),
                               {QStringLiteral("--quiet"), QStringLiteral("--raw"), prefix + QStringLiteral(".png")});
                    zbar.waitForFinished(60000);
                    const QString payload = QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
                    if (payload.contains(shortUid)) {
                        mine << file;
                        ok(QStringLiteral("zbarimg reads %1: %2").arg(QFileInfo(file).fileName(), payload));
                    }
                }
                return mine.size() >= 3;
            },
            180000);
        check(mine.size() == 3, QStringLiteral("three copies printed, each with the survey's QR code"));
        for (const QString& file : mine)
            QFile::remove(file);
        waitFor(
            QStringLiteral("the print screen to be ready again"),
            [] {
                auto* again = one<QAbstractButton>(QStringLiteral("printButton"));
                return one(QStringLiteral("successCard")) == nullptr && again != nullptr
                       && again->text() == QStringLiteral("Drukuj");
            },
            30000);
    }

    // ---- scanning: one pass of the SANE test device, then the filled pages from files

    /// On the scanning screen: the first unit and today's date chosen.
    void prepareScanning()
    {
        click(byAccessibleName(QStringLiteral("Skanuj")), QStringLiteral("the side navigation's \"Skanuj\""));
        QComboBox* units = nullptr;
        waitFor(
            QStringLiteral("the units of the scanning screen"),
            [&] {
                units = one<QComboBox>(QStringLiteral("josDropdown"));
                return one(QStringLiteral("scanConfigView")) != nullptr && units != nullptr && units->count() > 0;
            },
            60000);
        units->setCurrentIndex(0);
        emit units->activated(0); // the user's choice
        click(one(QStringLiteral("todayButton")), QStringLiteral("\"Dzisiaj\""));
    }

    /// Waits for the finished session; returns the count of each counter card by its label.
    std::map<QString, int> finishedSession(const QString& what)
    {
        waitFor(
            what,
            [this] {
                // A refusal of the whole import ends the wait at once.
                if (one(QStringLiteral("scanErrorDialog")) != nullptr)
                    fail(QStringLiteral("the scanning screen reports an error"));
                auto* finish = one<QAbstractButton>(QStringLiteral("finishSessionButton"));
                return one(QStringLiteral("scanSessionView")) != nullptr && finish != nullptr && finish->isEnabled()
                       && textOf(QStringLiteral("sessionTitle")) == QStringLiteral("Skanowanie zakończone");
            },
            300000);
        std::map<QString, int> counts;
        for (QWidget* card : shown(QStringLiteral("counterCard"))) {
            const QString count = textOf(QStringLiteral("counterValue"), card);
            for (auto* label : card->findChildren<QLabel*>()) {
                if (label->objectName() != QStringLiteral("counterValue") && !label->text().isEmpty()
                    && label->text() != QStringLiteral("Otwórz listę"))
                    counts[label->text()] = count.toInt();
            }
        }
        return counts;
    }

    void scanFromSane()
    {
        std::cout << "journey: scanner" << std::endl;
        prepareScanning();
        QComboBox* scanners = nullptr;
        int index = -1;
        waitFor(
            QStringLiteral("the SANE test device in the scanner list"),
            [&] {
                scanners = nullptr;
                for (QWidget* top : QApplication::topLevelWidgets()) {
                    for (auto* box : top->findChildren<QComboBox*>()) {
                        if (box->isVisible() && box->objectName().startsWith(QStringLiteral("scanner-dropdown-")))
                            scanners = box;
                    }
                }
                if (scanners == nullptr || !scanners->isEnabled())
                    return false;
                index = -1;
                for (int i = 0; i < scanners->count(); ++i) {
                    if (scanners->itemText(i).contains(QStringLiteral("(test:")) && index < 0)
                        index = i;
                }
                return index >= 0;
            },
            60000);
        scanners->setCurrentIndex(index);
        emit scanners->activated(index); // the user's choice
        QAbstractButton* start = nullptr;
        waitFor(QStringLiteral("an enabled \"Rozpocznij skanowanie\""), [&] {
            start = one<QAbstractButton>(QStringLiteral("startScanningButton"));
            return start != nullptr && start->isEnabled();
        });
        keepFrame(QStringLiteral("scanner"));
        click(one<QAbstractButton>(QStringLiteral("startScanningButton")), QStringLiteral("the start of scanning"));
        const auto counts = finishedSession(QStringLiteral("the scanner's session to finish"));
        keepFrame(QStringLiteral("scanner-session"));
        int refused = 0;
        for (const auto& [label, count] : counts) {
            if (label != QStringLiteral("Gotowe"))
                refused += count;
        }
        check(refused >= 1 && counts.count(QStringLiteral("Gotowe")) == 1 && counts.at(QStringLiteral("Gotowe")) == 0,
              QStringLiteral("the test device's page(s) were refused (%1), none read").arg(refused));
        // The refusal names the missing QR code on the page's card.
        QWidget* errors = nullptr;
        for (QWidget* card : shown(QStringLiteral("counterCard"))) {
            if (textOf(QStringLiteral("counterValue"), card).toInt() > 0)
                errors = card;
        }
        click(errors, QStringLiteral("the counter of refused pages"));
        waitFor(QStringLiteral("the refused page's card saying the QR code was not read"), [] {
            for (QWidget* card : shown(QStringLiteral("scanCard"))) {
                const QString error =
                    textOf(QStringLiteral("cardError"), card) + textOf(QStringLiteral("statusLabel"), card);
                if (error.contains(QStringLiteral("kodu QR")))
                    return true;
            }
            return false;
        });
        keepFrame(QStringLiteral("scanner-refused"));
        ok(QStringLiteral("the refused page names the QR code"));
        click(one(QStringLiteral("backFromListButton")), QStringLiteral("the way back from the list"));
        auto* finish = one<QAbstractButton>(QStringLiteral("finishSessionButton"));
        waitFor(QStringLiteral("the session view again"), [&] {
            finish = one<QAbstractButton>(QStringLiteral("finishSessionButton"));
            return finish != nullptr && finish->isEnabled();
        });
        click(finish, QStringLiteral("\"Zakończ sesję\""));
        waitFor(QStringLiteral("the scanning screen again"),
                [] { return one(QStringLiteral("scanConfigView")) != nullptr; });
    }

    /// The developer mode, as a developer opens it: seven taps on the version, then the PIN.
    void unlockDeveloperMode()
    {
        click(byAccessibleName(QStringLiteral("Ustawienia")), QStringLiteral("the side navigation's \"Ustawienia\""));
        QAbstractButton* tab = nullptr;
        waitFor(
            QStringLiteral("the settings' \"Aktualizacje\" tab"),
            [&] {
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (top->isVisible() && (tab = buttonWithText(top, QStringLiteral("Aktualizacje"))) != nullptr)
                        return true;
                return false;
            },
            30000);
        click(tab, QStringLiteral("\"Aktualizacje\""));
        QWidget* gesture = nullptr;
        waitFor(QStringLiteral("the version row"), [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                for (auto* label : top->findChildren<QLabel*>()) {
                    if (!label->isVisible() || label->text() != QStringLiteral("Wersja bieżąca"))
                        continue;
                    for (QWidget* w = label; w != nullptr; w = w->parentWidget()) {
                        if (QByteArray(w->metaObject()->className()).endsWith("SecretTapGesture")) {
                            gesture = w;
                            return true;
                        }
                    }
                }
            }
            return false;
        });
        for (int i = 0; i < 7; ++i)
            QTest::mouseClick(gesture, Qt::LeftButton, {}, QPoint(gesture->width() / 2, gesture->height() / 2));
        QDialog* pin = nullptr;
        waitFor(QStringLiteral("the developer mode's PIN dialog"), [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->isVisible() && QByteArray(top->metaObject()->className()).endsWith("DevModePinDialog"))
                    pin = qobject_cast<QDialog*>(top);
            }
            return pin != nullptr;
        });
        type(pin->findChild<QLineEdit*>(), value(QStringLiteral("pin")), QStringLiteral("the PIN"));
        keepFrame(QStringLiteral("developer-pin"));
        click(buttonWithText(pin, QStringLiteral("Odblokuj")), QStringLiteral("\"Odblokuj\""));
        waitFor(QStringLiteral("the PIN dialog to close"), [&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->isVisible() && QByteArray(top->metaObject()->className()).endsWith("DevModePinDialog"))
                    return false;
            return true;
        });
        ok(QStringLiteral("developer mode unlocked"));
    }

    void importFilledPages()
    {
        std::cout << "journey: import" << std::endl;
        unlockDeveloperMode();
        prepareScanning();
        auto* import = one<QAbstractButton>(QStringLiteral("importFolderButton"));
        waitFor(
            QStringLiteral("an enabled folder import"),
            [&] {
                import = one<QAbstractButton>(QStringLiteral("importFolderButton"));
                return import != nullptr && import->isEnabled();
            },
            30000);
        const QString folder = value(QStringLiteral("scans"));
        withDialog(
            QStringLiteral("the folder dialog of the import"),
            [&] { click(import, QStringLiteral("\"Wczytaj skany z folderu\"")); },
            [&] { answerFileDialog(QStringLiteral("import-folder-dialog"), folder); });
        const auto counts = finishedSession(QStringLiteral("the import's session to finish"));
        keepFrame(QStringLiteral("import-session"));
        const int pages =
            int(QDir(folder).entryList({QStringLiteral("*.png"), QStringLiteral("*.jpg")}, QDir::Files).size());
        check(counts.count(QStringLiteral("Gotowe")) == 1 && counts.at(QStringLiteral("Gotowe")) == pages,
              QStringLiteral("every filled page was read (%1 of %2)")
                  .arg(counts.count(QStringLiteral("Gotowe")) ? counts.at(QStringLiteral("Gotowe")) : -1)
                  .arg(pages));
    }

    /// Corrects one mark in the page viewer: the first page's first marked box taken off, as a user
    /// clicks it. Keeps the page's file name and the answer for the export's check.
    void correctOneMark()
    {
        std::cout << "journey: correction" << std::endl;
        QWidget* ready = nullptr;
        for (QWidget* card : shown(QStringLiteral("counterCard"))) {
            for (auto* label : card->findChildren<QLabel*>())
                if (label->text() == QStringLiteral("Gotowe"))
                    ready = card;
        }
        click(ready, QStringLiteral("the \"Gotowe\" counter"));
        waitFor(QStringLiteral("the list of read pages"), [] { return !shown(QStringLiteral("scanCard")).isEmpty(); });
        QWidget* first = shown(QStringLiteral("scanCard")).front();
        click(one(QStringLiteral("reviewButton"), first), QStringLiteral("the first page's review button"));
        QGraphicsView* view = nullptr;
        scanning::AnswerBoxItem* box = nullptr;
        waitFor(
            QStringLiteral("the page viewer with a marked box"),
            [&] {
                view = one<QGraphicsView>(QStringLiteral("scanImageWithAnswers"));
                if (view == nullptr || view->scene() == nullptr || view->width() < 200)
                    return false;
                box = nullptr;
                const QList<QGraphicsItem*> items = view->scene()->items(Qt::AscendingOrder);
                for (QGraphicsItem* item : items) {
                    if (!item->data(0).toString().startsWith(QStringLiteral("scan-answer-")))
                        continue;
                    auto* answer = static_cast<scanning::AnswerBoxItem*>(item);
                    if (box == nullptr && answer->canToggle() && answer->answer().isMark.value_or(false))
                        box = answer;
                }
                return box != nullptr;
            },
            60000);
        m_correctedFile = textOf(QStringLiteral("viewerFileName"));
        m_correctedAnswer = box->answer().answerUid;
        const QString key = box->data(0).toString();
        keepFrame(QStringLiteral("viewer"));
        // The viewer may have drawn its boxes anew meanwhile.
        view = one<QGraphicsView>(QStringLiteral("scanImageWithAnswers"));
        box = nullptr;
        for (QGraphicsItem* item : view->scene()->items()) {
            if (item->data(0).toString() == key)
                box = static_cast<scanning::AnswerBoxItem*>(item);
        }
        if (box == nullptr)
            fail(QStringLiteral("the marked box went away"));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(box->sceneBoundingRect().center()));
        // The correction is saved at once; the box is drawn anew as not marked.
        waitFor(
            QStringLiteral("the corrected mark to be saved"),
            [&] {
                view = one<QGraphicsView>(QStringLiteral("scanImageWithAnswers"));
                if (view == nullptr)
                    return false;
                for (QGraphicsItem* item : view->scene()->items()) {
                    if (item->data(0).toString() == key && one(QStringLiteral("savingText")) == nullptr)
                        return !static_cast<scanning::AnswerBoxItem*>(item)->answer().isMark.value_or(false);
                }
                return false;
            },
            60000);
        keepFrame(QStringLiteral("viewer-corrected"));
        ok(QStringLiteral("mark of answer %1 taken off on %2").arg(m_correctedAnswer, m_correctedFile));
        click(one(QStringLiteral("closeViewerButton")), QStringLiteral("the viewer's close button"));
        waitFor(QStringLiteral("the viewer to close"),
                [] { return one(QStringLiteral("zoomedScanViewer")) == nullptr; });
        click(one(QStringLiteral("backFromListButton")), QStringLiteral("the way back from the list"));
        QAbstractButton* finish = nullptr;
        waitFor(QStringLiteral("the session view again"), [&] {
            finish = one<QAbstractButton>(QStringLiteral("finishSessionButton"));
            return finish != nullptr && finish->isEnabled();
        });
        click(finish, QStringLiteral("\"Zakończ sesję\""));
    }

    void saves()
    {
        const QString folder = value(QStringLiteral("saves"));
        QDir().mkpath(folder);
        std::cout << "journey: saves" << std::endl;
        const int fills = openSummary(value(QStringLiteral("shortUid")));
        keepFrame(QStringLiteral("summary"));
        ok(QStringLiteral("the summary shows %1 answered page(s)").arg(fills));
        chartReportPdf(folder);
        responseExports(folder, fills);
        chartAndCropPngs(folder);
    }

private:
    QWidget& m_window;
    QString m_framePath;
    QString m_outDir;
    std::map<QString, QString> m_values;
    QString m_password;
    QString m_correctedFile;
    QString m_correctedAnswer;
};

} // namespace

int main(int argc, char** argv)
{
    using namespace veskar;
    // As the veskar program names itself: the profile's folders follow from these names.
    QApplication::setOrganizationName(QStringLiteral("Veskar"));
    QApplication::setApplicationName(QStringLiteral("veskar"));
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 3) {
        std::cerr << "usage: veskar-user-journeys FRAME_FILE OUT_DIR NAME=VALUE...\n";
        return 2;
    }
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::cerr << "the journeys run on an X server (xcb), not on " << QGuiApplication::platformName().toStdString()
                  << '\n';
        return 2;
    }
    // A blinking caret would keep the screen from settling.
    QApplication::setCursorFlashTime(0);
    std::map<QString, QString> values;
    for (const QString& argument : arguments.mid(3)) {
        const auto eq = argument.indexOf(QLatin1Char('='));
        if (eq > 0)
            values[argument.left(eq)] = argument.mid(eq + 1);
    }
    QDir().mkpath(arguments.at(2));
    if (const QString error = icons::iconFontError(); !error.isEmpty()) {
        std::cerr << error.toStdString() << '\n';
        return 1;
    }

    QFile server(values[QStringLiteral("server")]);
    if (!server.open(QIODevice::ReadOnly)) {
        std::cerr << "cannot read the local backend's " << server.fileName().toStdString() << '\n';
        return 1;
    }
    const QJsonObject info = QJsonDocument::fromJson(server.readAll()).object();
    const app::BackendAddress backend{QUrl(info[QStringLiteral("url")].toString()),
                                      info[QStringLiteral("anon_key")].toString()};

    // What the veskar program builds (host/src/HostProgram.cpp and the application's entry), with the
    // application library linked in instead of loaded: the plugins first, then the window, then the root.
    host::ChannelRegistry registry;
    host::HostWindow window;
    host::registerPlugins(registry, &window);
    app::installPolishToolkitTexts();
    auto* root = new app::AppRoot(window.container(), &registry, backend);
    theme::applyTheme(app, *root->container().read(theme::appThemeProvider));
    window.setWindowTitle(QStringLiteral("Veskar"));
    window.container()->layout()->addWidget(root);
    window.setGeometry(10, 10, 1360, 860);
    window.showAfterFirstFrame();

    Journeys journeys(window, arguments.at(1), arguments.at(2), values);
    journeys.setPassword(QTextStream(stdin).readLine());
    int status = 0;
    QTimer::singleShot(0, [&] {
        try {
            journeys.signIn();
            journeys.createSurvey();
            journeys.fillPages();
            journeys.print();
            journeys.scanFromSane();
            journeys.importFilledPages();
            journeys.correctOneMark();
            journeys.saves();
            std::cout << "journeys passed" << std::endl;
        } catch (const std::exception& e) {
            std::cerr << "journey stopped: " << e.what() << '\n';
            journeys.reportFailure();
            status = 1;
        }
        // Open dialogs would keep their own event loops running: the process ends here.
        std::cout.flush();
        std::cerr.flush();
        std::_Exit(status);
    });
    return QApplication::exec();
}
