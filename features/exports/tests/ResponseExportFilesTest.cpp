/*
 * Builds small export tables in memory, runs them through the CSV, XLSX and zip encoders, and
 * compares the result with literal bytes or with what Python reads back. Workbooks and archives go
 * to a temporary folder first, and a Python child process prints facts about them for the C++ side
 * to assert on. A second group hands hand-made packages to the worksheet dimension rewrite, both
 * well-formed and damaged. The last group drives the save operation with recording fakes in place
 * of the file dialog and the disk, so the order of asking, encoding and writing can be observed.
 */
#include "features/exports/ExportErrors.h"
#include "features/exports/infrastructure/FilePickerExportOperations.h"
#include "features/exports/infrastructure/ResponseExportEncoding.h"

#include <veskar/async/BlockingWait.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace veskar::exports {
namespace {

// Waits up to 60 seconds and returns standard output as UTF-8. A timeout or a non-zero exit is
// recorded with EXPECT, so the caller still goes on with whatever was printed. A failed Python
// assert ends in a non-zero exit code, which is how checks inside the scripts reach the test
// result, with the traceback from standard error as the message.
QString runPython(const QStringList& arguments)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), arguments);
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QString::fromUtf8(python.readAllStandardOutput());
}

// Output that is not a JSON object parses to an empty one, so later lookups give undefined values
// and fail there instead of crashing.
QJsonObject describeXlsx(const QByteArray& bytes, QTemporaryDir& folder)
{
    const QString path = folder.filePath(QStringLiteral("check.xlsx"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing flushes the QFile buffer; without it Python could read a truncated workbook.
    file.close();
    return QJsonDocument::fromJson(runPython({QStringLiteral(VESKAR_EXPORTS_CHECK_SCRIPT), path}).toUtf8()).object();
}

// Returns one line for each archive entry in directory order: name, first three bytes in hex,
// length in bytes. An entry holding "abc" as x.txt gives "x.txt 616263 3". The archive stays in
// the folder as check.zip, and the dimension test reads it again from there.
QStringList zipListing(const QByteArray& bytes, QTemporaryDir& folder)
{
    const QString path = folder.filePath(QStringLiteral("check.zip"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    // testzip() reads the entries and returns None when their checksums match, so a corrupt entry
    // fails through the exit code.
    const QString out =
        runPython({QStringLiteral("-c"),
                   QStringLiteral("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\n"
                                  "for i in z.infolist(): print(i.filename, z.read(i)[:3].hex(), len(z.read(i)))"),
                   path});
    // Trimming drops the newline after the last print; otherwise split would add an empty element
    // and the size checks would be off by one.
    return out.trimmed().split(QLatin1Char('\n'));
}

// Headers are c1, c2 and so on, and cells are numbered row by row from zero: 2 columns and 2 rows
// give 0, 1 and then 2, 3. With zero rows only the header remains, which still counts as one sheet
// row in the dimensions.
ResponseExportTable table(const QString& name, int columns, int rows)
{
    ResponseExportTable out{name, {}, {}};
    for (int c = 0; c < columns; ++c)
        out.header << QStringLiteral("c%1").arg(c + 1);
    for (int r = 0; r < rows; ++r) {
        ExportRow row;
        for (int c = 0; c < columns; ++c)
            row << ExportCell(std::int64_t(r * columns + c));
        out.rows << row;
    }
    return out;
}

// Covers the cell kinds that need different treatment in a sheet: integers, a fraction, text that
// looks like a formula, both selection types, an empty cell and non-ASCII text.
ResponseExportTable mixedTable()
{
    ResponseExportTable out{QStringLiteral("Ankiety"),
                            {QStringLiteral("nr"), QStringLiteral("P1"), QStringLiteral("P2")},
                            {}};
    // The first tag contains a semicolon, so joining tags with semicolons would be ambiguous. The
    // workbook test expects a JSON array text for this cell.
    out.rows << ExportRow{ExportCell(std::int64_t(1)), ExportCell(QStringLiteral("=SUM(A1)")),
                          ExportCell(ExportTagSelection{{QStringLiteral("Tak; ale"), QStringLiteral("Nie")}})};
    // The selection mixes an integer with a whole-valued double; it is expected as "5;2", without
    // a decimal part on the 2.
    out.rows << ExportRow{ExportCell(std::int64_t(2)), ExportCell(2.5),
                          ExportCell(ExportNumericSelection{{std::int64_t(5), 2.0}})};
    out.rows << ExportRow{ExportCell(std::int64_t(3)), ExportCell(), ExportCell(QStringLiteral("zażółć"))};
    return out;
}

TEST(ResponseExportFilesTest, CsvBytesAreExact)
{
    ResponseExportTable csv{QStringLiteral("Wyniki"), {QStringLiteral("a"), QStringLiteral("b")}, {}};
    // Text that starts with = or +, or with - after leading spaces, is expected with an apostrophe
    // in front, so a spreadsheet won't evaluate it. The numeric cells -3 and -2.5 must stay
    // unprefixed, so the rule depends on the cell type and not just on the first character.
    csv.rows << ExportRow{ExportCell(QStringLiteral("=SUM(A1)")), ExportCell(QStringLiteral("  -1"))}
             << ExportRow{ExportCell(std::int64_t(-3)), ExportCell(QStringLiteral("a,b"))}
             << ExportRow{ExportCell(QStringLiteral("say \"hi\"")), ExportCell()}
             << ExportRow{ExportCell(ExportTagSelection{{QStringLiteral("Tak"), QStringLiteral("Nie")}}),
                          ExportCell(ExportNumericSelection{{std::int64_t(2), 5.0}})}
             << ExportRow{ExportCell(QStringLiteral("+48 / @x")), ExportCell(QStringLiteral("wiersz\r\ndrugi"))}
             << ExportRow{ExportCell(-2.5), ExportCell(QStringLiteral("łódź"))};
    // Expected layout: a UTF-8 byte order mark, CRLF after each record including the last, and
    // quotes only around fields holding a comma, a quote or a line break. Inner quotes are
    // doubled, so say "hi" becomes "say ""hi""". The empty cell leaves nothing after its comma,
    // and 2;5 needs no quotes because the separator is a comma.
    const QByteArray expected = QByteArray("\xEF\xBB\xBF")
                                + "a,b\r\n"
                                  "'=SUM(A1),'  -1\r\n"
                                  "-3,\"a,b\"\r\n"
                                  "\"say \"\"hi\"\"\",\r\n"
                                  "\"[\"\"Tak\"\",\"\"Nie\"\"]\",2;5\r\n"
                                  "'+48 / @x,\"wiersz\r\ndrugi\"\r\n"
                                  "-2.5,"
                                + QStringLiteral("łódź").toUtf8() + "\r\n";
    EXPECT_EQ(encodeCsv(csv), expected);
}

TEST(ResponseExportFilesTest, WorkbookReadsBackWithOpenpyxlAndZipfile)
{
    QTemporaryDir folder;
    const ResponseExportTable first = mixedTable();
    const ResponseExportTable second = table(QStringLiteral("Zmienne"), 10, 5);
    const ResponseExportTable empty = table(QStringLiteral("Strony"), 3, 0);
    const QJsonObject book = describeXlsx(encodeXlsx({first, second, empty}), folder);
    // A missing key would give Undefined, for which isNull() is false, so this also fails when the
    // script printed no usable JSON.
    EXPECT_TRUE(book.value(QStringLiteral("testzip")).isNull());
    EXPECT_EQ(book.value(QStringLiteral("active")).toString(), QStringLiteral("Ankiety"));
    const QJsonArray sheets = book.value(QStringLiteral("sheets")).toArray();
    // ASSERT stops the test here, because the lines below index into the array.
    ASSERT_EQ(sheets.size(), 3);
    EXPECT_EQ(sheets[0][QStringLiteral("name")].toString(), QStringLiteral("Ankiety"));
    EXPECT_EQ(sheets[1][QStringLiteral("name")].toString(), QStringLiteral("Zmienne"));
    EXPECT_EQ(sheets[2][QStringLiteral("name")].toString(), QStringLiteral("Strony"));
    // The header-only sheet is part of the loop too: bold headers and the widths of 40 and 24
    // characters don't depend on there being data rows.
    for (const auto& sheet : sheets) {
        EXPECT_TRUE(sheet[QStringLiteral("header_bold")].toBool());
        // libxlsxwriter stores a width with its own padding of 0.7109375 characters.
        EXPECT_DOUBLE_EQ(sheet[QStringLiteral("width_a")].toDouble(), 40.7109375);
        EXPECT_DOUBLE_EQ(sheet[QStringLiteral("width_b")].toDouble(), 24.7109375);
    }
    const QJsonArray rows = sheets[0][QStringLiteral("rows")].toArray();
    // The header plus three data rows.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].toArray(), (QJsonArray{QStringLiteral("nr"), QStringLiteral("P1"), QStringLiteral("P2")}));
    EXPECT_EQ(rows[1].toArray(), (QJsonArray{1, QStringLiteral("=SUM(A1)"), QStringLiteral("[\"Tak; ale\",\"Nie\"]")}));
    EXPECT_EQ(rows[2].toArray(), (QJsonArray{2, 2.5, QStringLiteral("5;2")}));
    // An empty cell has to read back as null, not as an empty string.
    EXPECT_EQ(rows[3].toArray(), (QJsonArray{3, QJsonValue::Null, QStringLiteral("zażółć")}));

    QStringList dimensions;
    int formulas = 0;
    const QJsonObject worksheets = book.value(QStringLiteral("worksheets")).toObject();
    for (auto it = worksheets.begin(); it != worksheets.end(); ++it) {
        dimensions << it.value()[QStringLiteral("dimension")].toString();
        formulas += it.value()[QStringLiteral("formulas")].toInt();
    }
    // The dimensions were collected in key order of the JSON object, so sorting makes the
    // comparison independent of how the worksheets are keyed.
    dimensions.sort();
    // The row number is the data rows plus the header: 3 columns with 0 rows give A1:C1, 3 with 3
    // give A1:C4, and 10 with 5 give A1:J6.
    EXPECT_EQ(dimensions, (QStringList{QStringLiteral("A1:C1"), QStringLiteral("A1:C4"), QStringLiteral("A1:J6")}));
    EXPECT_EQ(formulas, 0); // "=SUM(A1)" stays a text
}

TEST(ResponseExportFilesTest, WorkbookLimitsFailBeforeWritingAndCsvStillSaves)
{
    // XLSX allows 16384 columns, the last being XFD. The table has no data rows, so the header
    // alone must trigger the refusal.
    ResponseExportTable wide = table(QStringLiteral("Wyniki"), 16385, 0);
    EXPECT_THROW(encodeXlsx({wide}), ResponseExportSizeError);
    EXPECT_NO_THROW(encodeXlsx({table(QStringLiteral("Wyniki"), 16384, 1)}));

    // A cell holds at most 32767 characters; this one is a single character over.
    ResponseExportTable longText{QStringLiteral("Wyniki"), {QStringLiteral("a")}, {}};
    longText.rows << ExportRow{ExportCell(QString(32768, QLatin1Char('x')))};
    EXPECT_THROW(encodeXlsx({longText}), ResponseExportSizeError);
    // The same table that the workbook refuses must pass as CSV, which has no cell length limit.
    const QByteArray csv =
        encodeResponseExportTables({{longText}, ResponseExportFormat::csv, ResponseExportScope::results});
    // 3 bytes of byte order mark, 3 for "a" and CRLF, 32768 letters and 2 for the closing CRLF.
    // The letters need neither quotes nor a prefix.
    EXPECT_EQ(csv.size(), 3 + 3 + 32768 + 2);
    // One character less is exactly the limit and must be accepted, which pins the comparison on
    // both sides.
    longText.rows[0][0] = ExportCell(QString(32767, QLatin1Char('x')));
    EXPECT_NO_THROW(encodeXlsx({longText}));
}

TEST(ResponseExportFilesTest, WorkbookHoldsExactlyTheSheetsRowLimit)
{
    // One narrow column; every row shares one list, so a million rows cost a few megabytes here.
    ResponseExportTable full{QStringLiteral("Wyniki"), {QStringLiteral("a")}, {}};
    // 1048575 data rows and the header fill the 1048576 rows of a sheet exactly.
    full.rows = QList<ExportRow>(1048575, ExportRow{ExportCell(std::int64_t(7))});
    {
        // Appending detaches the copy, so full keeps its size for the second half of the test. The
        // inner scope frees the longer list before the large encode below.
        ResponseExportTable over = full;
        over.rows << over.rows.first();
        EXPECT_THROW(encodeXlsx({over}), ResponseExportSizeError);
    }
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("limit.xlsx"));
    {
        // The QFile destructor at the end of this scope flushes and closes the file before Python
        // opens it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(encodeXlsx({full}));
    }
    // Read back as a stream: the dimension near the top and the number of the sheet's last row.
    const QString out =
        runPython({QStringLiteral("-c"),
                   QStringLiteral("import re, sys, zipfile\n"
                                  "z = zipfile.ZipFile(sys.argv[1])\n"
                                  "assert z.testzip() is None\n"
                                  "with z.open('xl/worksheets/sheet1.xml') as sheet:\n"
                                  "    head = sheet.read(4096)\n"
                                  "    tail = head\n"
                                  "    while True:\n"
                                  "        piece = sheet.read(1 << 20)\n"
                                  "        if not piece: break\n"
                                  "        tail = (tail + piece)[-4096:]\n"
                                  "print(re.search(rb'<dimension ref=\"([^\"]*)\"', head).group(1).decode(),\n"
                                  "      re.findall(rb'<row r=\"(\\d+)\"', tail)[-1].decode(),\n"
                                  "      re.findall(rb'<c r=\"([A-Z]+\\d+)\"[^>]*><v>([^<]*)</v>', tail)[-1])\n"),
                   path});
    // The script keeps only the first and the last 4096 bytes of the sheet, so the XML is never
    // held whole in Python. It prints the declared range, the last row number and the last cell as
    // a Python tuple of bytes, hence the b'' quoting. The 7 shows that the final row carries its
    // value and was not just counted.
    EXPECT_EQ(out.trimmed(), QStringLiteral("A1:A1048576 1048576 (b'A1048576', b'7')"));
}

TEST(ResponseExportFilesTest, FullCsvExportIsAZipOfFourFilesInOrder)
{
    QTemporaryDir folder;
    // Slownik has no data rows but must still get its own file.
    const QList<ResponseExportTable> tables = {
        table(QStringLiteral("Wyniki"), 2, 2), table(QStringLiteral("Slownik"), 9, 0),
        table(QStringLiteral("Strony"), 8, 1), table(QStringLiteral("Informacje"), 2, 13)};
    const QStringList entries =
        zipListing(encodeResponseExportTables({tables, ResponseExportFormat::csv, ResponseExportScope::fullData}),
                   folder);
    ASSERT_EQ(entries.size(), 4);
    // efbbbf is the UTF-8 byte order mark, so each archived CSV carries its own. The length that
    // follows is left unchecked.
    EXPECT_TRUE(entries[0].startsWith(QStringLiteral("Wyniki.csv efbbbf ")));
    EXPECT_TRUE(entries[1].startsWith(QStringLiteral("Slownik.csv efbbbf ")));
    EXPECT_TRUE(entries[2].startsWith(QStringLiteral("Strony.csv efbbbf ")));
    EXPECT_TRUE(entries[3].startsWith(QStringLiteral("Informacje.csv efbbbf ")));
}

// Zips the given parts in order without checking them, so a test can leave out or damage any part
// of a workbook package.
QByteArray package(const QList<std::pair<QString, QByteArray>>& parts)
{
    return encodeZip(parts);
}

// Ties rId1 to the sheet. The target is relative to the xl folder, so it has to resolve to the
// entry xl/worksheets/sheet1.xml.
const QByteArray kRels =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>)";
// The relationship namespace is bound to the prefix x instead of the customary r, so a lookup of
// the literal name r:id would find nothing here.
const QByteArray kWorkbook =
    R"(<?xml version="1.0"?><workbook xmlns:x="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Wyniki" x:id="rId1"/></sheets></workbook>)";

TEST(ResponseExportFilesTest, DimensionRewriteFollowsTheRelationshipsAndKeepsOtherEntries)
{
    QTemporaryDir folder;
    // The space before the closing slash is deliberate input: the expected result has none, so the
    // whole element is replaced and not just the value of ref.
    const QByteArray sheet = "<worksheet><dimension ref=\"A1\" /><sheetData/></worksheet>";
    // The explicit length is needed because the data begins with a zero byte; measured as a C
    // string it would be empty.
    const QByteArray other("\x00\x01 binary \xff", 11);
    // The new range comes from the table, not from the sheet content, which is empty here: 28
    // columns end at AB, and 2 rows plus the header end at row 3, giving A1:AB3.
    const QByteArray rewritten =
        normalizeWorksheetDimensions(package({{QStringLiteral("z-first.bin"), other},
                                              {QStringLiteral("xl/_rels/workbook.xml.rels"), kRels},
                                              {QStringLiteral("xl/workbook.xml"), kWorkbook},
                                              {QStringLiteral("xl/worksheets/sheet1.xml"), sheet}}),
                                     {table(QStringLiteral("Wyniki"), 28, 2)});
    const QStringList entries = zipListing(rewritten, folder);
    ASSERT_EQ(entries.size(), 4);
    // The unrelated entry keeps its first place, its leading bytes 00 01 20 and its length of 11.
    EXPECT_EQ(entries[0], QStringLiteral("z-first.bin 000120 %1").arg(other.size()));
    // This is the file zipListing() just wrote, so the read has to come after that call.
    const QString path = folder.filePath(QStringLiteral("check.zip"));
    const QString text = runPython({QStringLiteral("-c"),
                                    QStringLiteral("import sys, zipfile\nprint(zipfile.ZipFile(sys.argv[1]).read("
                                                   "'xl/worksheets/sheet1.xml').decode())"),
                                    path});
    EXPECT_EQ(text.trimmed(), QStringLiteral("<worksheet><dimension ref=\"A1:AB3\"/><sheetData/></worksheet>"));
}

TEST(ResponseExportFilesTest, DimensionRewriteRefusesBrokenPackages)
{
    const auto tables = QList<ResponseExportTable>{table(QStringLiteral("Wyniki"), 1, 0)};
    const auto rewrite = [&](QList<std::pair<QString, QByteArray>> parts) {
        return normalizeWorksheetDimensions(package(parts), tables);
    };
    // A try block instead of EXPECT_THROW, because the message is checked as well. A dimension
    // element with a separate closing tag counts as missing.
    try {
        rewrite({{QStringLiteral("xl/_rels/workbook.xml.rels"), kRels},
                 {QStringLiteral("xl/workbook.xml"), kWorkbook},
                 {QStringLiteral("xl/worksheets/sheet1.xml"),
                  "<worksheet><dimension ref=\"A1\"></dimension></worksheet>"}});
        // Reached only when the rewrite returned normally.
        ADD_FAILURE() << "no failure";
    } catch (const ResponseExportDataError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Missing XLSX worksheet dimension"));
    }
    // The relationships are present but the workbook part they belong to is not.
    EXPECT_THROW(rewrite({{QStringLiteral("xl/_rels/workbook.xml.rels"), kRels}}), std::runtime_error);
    // The relationships XML breaks off in the middle of a tag.
    EXPECT_THROW(rewrite({{QStringLiteral("xl/_rels/workbook.xml.rels"), "<Relationships><Relationship"},
                          {QStringLiteral("xl/workbook.xml"), kWorkbook}}),
                 std::runtime_error);
    // Byte C3 opens a two-byte UTF-8 sequence, but the bracket after it is not a continuation
    // byte.
    EXPECT_THROW(rewrite({{QStringLiteral("xl/_rels/workbook.xml.rels"), kRels},
                          {QStringLiteral("xl/workbook.xml"), kWorkbook},
                          {QStringLiteral("xl/worksheets/sheet1.xml"), "<worksheet>\xC3(<dimension/></worksheet>"}}),
                 std::runtime_error);
    EXPECT_THROW(normalizeWorksheetDimensions("not a zip", tables), std::runtime_error);
}

TEST(ResponseExportFilesTest, LargeSheetIsCheckedAsUtf8AcrossItsPieces)
{
    const auto tables = QList<ResponseExportTable>{table(QStringLiteral("Wyniki"), 1, 0)};
    // Two-byte letters around the 1 MiB mark, where the check moves on to the next piece.
    const QByteArray head = "<worksheet><dimension ref=\"A1\"/><sheetData>";
    // The filler brings the ASCII part to 1048575 bytes, so the first letter has its C4 as the
    // last byte of the first MiB and its 85 as the first byte of the next. A check that treated
    // the pieces separately would reject this valid sheet.
    QByteArray valid = head + QByteArray((1 << 20) - head.size() - 1, 'x') + "\xC4\x85\xC4\x85</sheetData></worksheet>";
    const auto rewrite = [&](const QByteArray& sheet) {
        return normalizeWorksheetDimensions(package({{QStringLiteral("xl/_rels/workbook.xml.rels"), kRels},
                                                     {QStringLiteral("xl/workbook.xml"), kWorkbook},
                                                     {QStringLiteral("xl/worksheets/sheet1.xml"), sheet}}),
                                            tables);
    };
    EXPECT_NO_THROW((void)rewrite(valid));
    QByteArray broken = valid;
    // The second letter occupies offsets 2^20+1 and 2^20+2; overwriting its continuation byte puts
    // the damage just past the boundary, where a check of the first piece alone would miss it.
    broken[(1 << 20) + 2] = '(';
    EXPECT_THROW((void)rewrite(broken), std::runtime_error);
}

// Stands in for the dialog and the disk. The lambdas from services() capture this, so the object
// must outlive the operations built on them and must not be moved.
struct FakeFiles
{
    // Empty means that the user cancelled the dialog.
    std::optional<QString> chosen;
    // One "title|extension|suggested name" entry for each dialog, in call order.
    QStringList asked;
    // Keyed by path; a second write to the same path replaces the first.
    QHash<QString, QByteArray> written;

    ExportFileServices services()
    {
        ExportFileServices files;
        // A fixed time keeps suggested names predictable: "zip" with Dane and B1 gives
        // Dane_B1_2026-03-01T10-00-00-000.zip.
        files.fileName = [](const QString& extension, const QStringList& parts) {
            return parts.join(QLatin1Char('_')) + QStringLiteral("_2026-03-01T10-00-00-000.") + extension;
        };
        // The parameters are taken by value because a coroutine keeps copies of those in its
        // frame, while references could dangle after a suspension.
        files.chooseDestination = [this](QString title, QString extension,
                                         QString suggested) -> QCoro::Task<std::optional<QString>> {
            asked << title + QLatin1Char('|') + extension + QLatin1Char('|') + suggested;
            std::optional<QString> copy = chosen; // co_return of a member would move it out
            co_return copy;
        };
        files.writeAtomically = [this](QString path, QByteArray bytes) -> QCoro::Task<> {
            written.insert(path, bytes);
            co_return;
        };
        return files;
    }
};

// With linked set to false the question export stays absent, which is the state that question
// scopes must refuse.
ResponseExportDocument smallDocument(bool linked)
{
    ResponseExportDocument document;
    document.shortUid = QStringLiteral("B1");
    document.tables = {table(QStringLiteral("Wyniki"), 2, 1), table(QStringLiteral("Slownik"), 9, 2),
                       table(QStringLiteral("Strony"), 8, 1), table(QStringLiteral("Informacje"), 2, 13)};
    if (linked)
        document.questionExport = QuestionResponseExport{table(QStringLiteral("Ankiety"), 3, 2),
                                                         table(QStringLiteral("Zmienne"), 9, 3), 0, 0, 0};
    return document;
}

TEST(ResponseExportFilesTest, SaveAsksThenEncodesAndWrites)
{
    FakeFiles files;
    FilePickerResponseExportOperations operations(files.services());

    // Nothing is chosen yet, so this run is a cancellation. It has to come back as a success
    // holding an empty optional, not as an error, hence the two separate checks.
    auto cancelled = async::blockingWait(operations.save(smallDocument(true), ResponseExportFormat::csv,
                                                         ResponseExportScope::fullData));
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(*cancelled);
    EXPECT_TRUE(files.written.isEmpty());
    // Full data as CSV asks for a zip file, since it consists of several tables.
    EXPECT_EQ(files.asked, QStringList{QStringLiteral("Pełny eksport danych|zip|Dane_B1_2026-03-01T10-00-00-000.zip")});

    // The folder need not exist, because the fake writer only records the bytes.
    files.chosen = QStringLiteral("/tmp/out/ankiety.csv");
    auto saved = async::blockingWait(operations.save(smallDocument(true), ResponseExportFormat::csv,
                                                     ResponseExportScope::questions));
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, files.chosen);
    EXPECT_EQ(files.asked.last(),
              QStringLiteral("Eksport ankiet — jedna kolumna na pytanie|csv|Ankiety_B1_2026-03-01T10-00-00-000.csv"));
    // The literal is split after the byte order mark because c is a hex digit: written together,
    // \xBF would swallow the following "c1" into one escape.
    EXPECT_TRUE(files.written.value(*files.chosen)
                    .startsWith("\xEF\xBB\xBF"
                                "c1,c2,c3\r\n"));

    // The question layout of a standard survey fails after the dialog and writes nothing.
    files.written.clear();
    // The path chosen earlier is still set, so the empty result below comes from the refusal and
    // not from a cancelled dialog.
    auto refused = async::blockingWait(operations.save(smallDocument(false), ResponseExportFormat::xlsx,
                                                       ResponseExportScope::questionDictionary));
    ASSERT_FALSE(refused);
    const auto* error = dynamic_cast<const ResponseExportDataError*>(refused.error().get());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), QStringLiteral("Question layout requires a B survey"));
    EXPECT_EQ(files.asked.last(), QStringLiteral("Słownik zmiennych|xlsx|Zmienne_B1_2026-03-01T10-00-00-000.xlsx"));
    EXPECT_TRUE(files.written.isEmpty());
}

TEST(ResponseExportFilesTest, TablesFollowTheLayout)
{
    const ResponseExportDocument document = smallDocument(true);
    // Joins the names of the selected tables, so one string comparison covers both the choice and
    // the order.
    auto names = [&](ResponseExportFormat format, ResponseExportScope scope) {
        QStringList out;
        for (const auto& t : selectResponseExportTables(document, format, scope))
            out << t.name;
        return out.join(QLatin1Char(','));
    };
    EXPECT_EQ(names(ResponseExportFormat::csv, ResponseExportScope::questions), QStringLiteral("Ankiety"));
    // A workbook can hold the dictionary as a second sheet, while the CSV form of the same scope
    // has room for one table only.
    EXPECT_EQ(names(ResponseExportFormat::xlsx, ResponseExportScope::questions), QStringLiteral("Ankiety,Zmienne"));
    EXPECT_EQ(names(ResponseExportFormat::csv, ResponseExportScope::questionDictionary), QStringLiteral("Zmienne"));
    EXPECT_EQ(names(ResponseExportFormat::xlsx, ResponseExportScope::results), QStringLiteral("Wyniki"));
    EXPECT_EQ(names(ResponseExportFormat::xlsx, ResponseExportScope::fullData),
              QStringLiteral("Wyniki,Slownik,Strony,Informacje"));
    EXPECT_EQ(exportExtension(ResponseExportFormat::csv, ResponseExportScope::fullData), QStringLiteral("zip"));
    EXPECT_EQ(exportExtension(ResponseExportFormat::csv, ResponseExportScope::results), QStringLiteral("csv"));
    EXPECT_EQ(exportExtension(ResponseExportFormat::xlsx, ResponseExportScope::fullData), QStringLiteral("xlsx"));
    // Column names count in base 26 without a zero digit, so 27 is AA. 16384 is 24*676 + 6*26 + 4,
    // which gives X, F, D.
    EXPECT_EQ(spreadsheetColumnName(1), QStringLiteral("A"));
    EXPECT_EQ(spreadsheetColumnName(26), QStringLiteral("Z"));
    EXPECT_EQ(spreadsheetColumnName(27), QStringLiteral("AA"));
    EXPECT_EQ(spreadsheetColumnName(16384), QStringLiteral("XFD"));
}

} // namespace
} // namespace veskar::exports
