/*
 * Encodes export tables as XLSX, as a CSV file or as a zip of CSV files, depending on format and
 * scope. For XLSX, encodeXlsx checks sizes, writes a workbook into a temporary folder, reads it
 * back and passes the bytes to normalizeWorksheetDimensions. That opens the package as a zip,
 * rewrites each matched sheet's dimension element from its table and packs the entries again with
 * encodeZip, which also serves the CSV zip. Failures are thrown: size and data errors have their
 * own types, zip and XML trouble is a runtime_error.
 */
#include "features/exports/infrastructure/ResponseExportEncoding.h"

#include "features/exports/ExportErrors.h"

#include <QFile>
#include <QHash>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>

namespace veskar::exports {

namespace {

// Limits of one XLSX worksheet; the row limit counts the header, so 1048575 data rows fit. Text
// length is measured in UTF-16 units.
constexpr int kMaxColumns = 16384;
constexpr qsizetype kMaxRowsWithHeader = 1048576;
constexpr qsizetype kMaxCellText = 32767;
const char* const kRelationshipsNamespace = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Discarding frees the archive without writing changes, which suits error paths and read-only use.
struct ZipDeleter
{
    void operator()(zip_t* archive) const noexcept { zip_discard(archive); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipDeleter>;

struct ZipSourceDeleter
{
    void operator()(zip_source_t* source) const noexcept { zip_source_free(source); }
};
using ZipSourcePtr = std::unique_ptr<zip_source_t, ZipSourceDeleter>;

struct WorkbookDeleter
{
    // Only reached when the workbook was never closed: closing frees it.
    void operator()(lxw_workbook* workbook) const noexcept { workbook_close(workbook); }
};

// The message is copied before zip_error_fini, which may free the text behind it.
[[noreturn]] void zipFailure(const char* what, zip_error_t* error)
{
    const std::string text = std::string("zip: ") + what + ": " + zip_error_strerror(error);
    zip_error_fini(error);
    throw std::runtime_error(text);
}

[[noreturn]] void zipFailure(const char* what, zip_t* archive)
{
    throw std::runtime_error(std::string("zip: ") + what + ": " + zip_strerror(archive));
}

// Called for every workbook table before any file exists. One row is added for the header.
void checkLimits(const ResponseExportTable& table)
{
    if (table.header.size() > kMaxColumns || table.rows.size() + 1 > kMaxRowsWithHeader)
        throw ResponseExportSizeError();
}

// Plain numbers have no text limit. Tag and number selections are measured by the text writeCell
// will store, not by their item count.
void checkCellTexts(const ExportRow& row)
{
    for (const ExportCell& cell : row) {
        if (std::holds_alternative<std::int64_t>(cell) || std::holds_alternative<double>(cell))
            continue;
        if (responseExportCellText(cell).size() > kMaxCellText)
            throw ResponseExportSizeError();
    }
}

void checkWrite(lxw_error error)
{
    if (error != LXW_NO_ERROR)
        throw ResponseExportDataError(QString::fromUtf8(lxw_strerror(error)));
}

// Blank cells and empty texts write nothing, so the sheet's own used range can end before the
// table does; normalizeWorksheetDimensions sets it from the table.
void writeCell(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column, const ExportCell& cell)
{
    if (std::holds_alternative<std::monostate>(cell))
        return;
    if (const auto* integer = std::get_if<std::int64_t>(&cell)) {
        checkWrite(worksheet_write_number(sheet, row, column, double(*integer), nullptr));
        return;
    }
    if (const auto* real = std::get_if<double>(&cell)) {
        checkWrite(worksheet_write_number(sheet, row, column, *real, nullptr));
        return;
    }
    // Texts are always string cells: never formulas, whatever they start with.
    const QByteArray text = responseExportCellText(cell).toUtf8();
    if (!text.isEmpty())
        checkWrite(worksheet_write_string(sheet, row, column, text.constData(), nullptr));
}

// The buffer takes the uncompressed size from the entry's stat, and anything but a full read
// throws, so no uninitialized bytes are returned.
QByteArray readEntry(zip_t* archive, zip_uint64_t index)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0)
        zipFailure("stat", archive);
    QByteArray bytes(qsizetype(stat.size), Qt::Uninitialized);
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (!file)
        zipFailure("open entry", archive);
    const zip_int64_t read = bytes.isEmpty() ? 0 : zip_fread(file, bytes.data(), stat.size);
    zip_fclose(file);
    if (read < 0 || zip_uint64_t(read) != stat.size)
        throw std::runtime_error("zip: short read of an entry");
    return bytes;
}

QString strictUtf8(const QByteArray& bytes, const char* what)
{
    // Stateless makes a sequence cut off at the end an error instead of waiting for more input.
    // The text must be produced before hasError is asked, since decode returns a lazy value.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw std::runtime_error(std::string("xlsx: ") + what + " is no valid UTF-8");
    return text;
}

/// The same check for a large entry, decoded a piece at a time so that no UTF-16 copy of it is held.
/// Pieces end before a lead byte, so no sequence is split between two of them.
void checkStrictUtf8(const QByteArray& bytes, const char* what)
{
    constexpr qsizetype kPiece = 1 << 20;
    qsizetype from = 0;
    while (from < bytes.size()) {
        qsizetype end = std::min(from + kPiece, bytes.size());
        // Steps back over continuation bytes, at most three as a UTF-8 sequence has up to four
        // bytes. With a four-byte character starting at 1048575, end falls from 1048576 to 1048575
        // and the whole character opens the next piece. Keeping end above from guarantees
        // progress.
        for (int back = 0; back < 3 && end < bytes.size() && end > from + 1
                           && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80;
             ++back)
            --end;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString piece = decoder.decode(QByteArrayView(bytes).sliced(from, end - from)); // decoding is lazy
        if (decoder.hasError())
            throw std::runtime_error(std::string("xlsx: ") + what + " is no valid UTF-8");
        from = end;
    }
}

/// Where `<dimension\b[^>]*/>` first matches in a worksheet's UTF-8 text, found in the bytes themselves
/// (ASCII bytes never occur inside a multi-byte UTF-8 sequence). {-1, 0} when there is none.
std::pair<qsizetype, qsizetype> findDimension(const QByteArray& text)
{
    static constexpr QByteArrayView open("<dimension");
    for (qsizetype at = text.indexOf(open); at >= 0; at = text.indexOf(open, at + 1)) {
        const qsizetype after = at + open.size();
        if (after < text.size()) {
            const auto next = static_cast<unsigned char>(text[after]);
            if (next >= 0x80 || std::isalnum(next) || next == '_')
                continue; // a longer name, not a word boundary
        }
        // A match must be self-closing, so the byte before the bracket has to be a slash;
        // otherwise the search moves on to the next tag. Without any closing bracket further on,
        // no later match is possible either.
        const qsizetype close = text.indexOf('>', after);
        if (close < 0)
            break;
        if (close > after && text[close - 1] == '/')
            return {at, close + 1 - at};
    }
    return {-1, 0};
}

// The reader loops stop at an error just as at the end, so this call after them tells the two
// apart.
void checkXml(const QXmlStreamReader& xml, const char* what)
{
    if (xml.hasError())
        throw std::runtime_error(std::string("xlsx: malformed ") + what + ": " + xml.errorString().toStdString());
}

} // namespace

// Base 26 without a zero digit, hence the minus one in both steps. For 28, rest 1 gives B, then
// column 1 gives A, so AB; 26 gives Z. Zero gives an empty name.
QString spreadsheetColumnName(int column)
{
    QString name;
    while (column > 0) {
        const int rest = (column - 1) % 26;
        name.prepend(QChar(u'A' + rest));
        column = (column - 1) / 26;
    }
    return name;
}

// Builds the archive in memory, entries in list order. Locals are destroyed in reverse, so on a
// throw the archive is discarded before our hold on the buffer goes.
QByteArray encodeZip(const QList<std::pair<QString, QByteArray>>& entries)
{
    zip_error_t error;
    zip_error_init(&error);
    ZipSourcePtr buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!buffer)
        zipFailure("buffer", &error);
    zip_source_keep(buffer.get()); // the archive releases its hold on close; ours reads the bytes after
    ZipPtr archive(zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error));
    if (!archive) {
        zip_source_free(buffer.get()); // drop the hold the archive would have taken
        zipFailure("open", &error);
    }
    for (const auto& [name, bytes] : entries) {
        // The entry bytes stay alive in `entries` until zip_close has read them.
        zip_source_t* data = zip_source_buffer(archive.get(), bytes.constData(), zip_uint64_t(bytes.size()), 0);
        if (!data)
            zipFailure("entry", archive.get());
        const zip_int64_t index = zip_file_add(archive.get(), name.toUtf8().constData(), data, ZIP_FL_ENC_UTF_8);
        // A successful add hands the source to the archive; after a failed one it is still ours to
        // free.
        if (index < 0) {
            zip_source_free(data);
            zipFailure("add", archive.get());
        }
        if (zip_set_file_compression(archive.get(), zip_uint64_t(index), ZIP_CM_DEFLATE, kZipCompressionLevel) != 0)
            zipFailure("compression", archive.get());
    }
    if (zip_close(archive.get()) != 0)
        zipFailure("close", archive.get());
    archive.release(); // closed and freed
    if (zip_source_open(buffer.get()) != 0)
        throw std::runtime_error("zip: cannot reopen the written archive");
    // The size is found by seeking to the end of the finished archive, then everything is read
    // from the start in one call.
    zip_source_seek(buffer.get(), 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(buffer.get());
    zip_source_seek(buffer.get(), 0, SEEK_SET);
    QByteArray out(qsizetype(std::max<zip_int64_t>(size, 0)), Qt::Uninitialized);
    const zip_int64_t read = out.isEmpty() ? 0 : zip_source_read(buffer.get(), out.data(), zip_uint64_t(out.size()));
    zip_source_close(buffer.get());
    if (read != size)
        throw std::runtime_error("zip: short read of the written archive");
    return out;
}

// The package must stay alive during the call, because the zip source reads it without copying.
// Sheets are found by table name: workbook.xml gives the relationship id, the relationships give
// the entry.
QByteArray normalizeWorksheetDimensions(const QByteArray& package, const QList<ResponseExportTable>& tables)
{
    zip_error_t error;
    zip_error_init(&error);
    ZipSourcePtr source(zip_source_buffer_create(package.constData(), zip_uint64_t(package.size()), 0, &error));
    if (!source)
        zipFailure("buffer", &error);
    ZipPtr archive(zip_open_from_source(source.get(), ZIP_RDONLY, &error));
    if (!archive)
        zipFailure("open package", &error);
    source.release(); // the archive owns it now

    auto entryNamed = [&](const char* name) {
        const zip_int64_t index = zip_name_locate(archive.get(), name, 0);
        if (index < 0)
            throw std::runtime_error(std::string("xlsx: the package lacks ") + name);
        return readEntry(archive.get(), zip_uint64_t(index));
    };

    QHash<QString, QString> targets;
    {
        QXmlStreamReader xml(strictUtf8(entryNamed("xl/_rels/workbook.xml.rels"), "the relationships"));
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("Relationship"))
                targets.insert(xml.attributes().value(QLatin1String("Id")).toString(),
                               xml.attributes().value(QLatin1String("Target")).toString());
        }
        checkXml(xml, "relationships");
    }
    QHash<QString, QString> ranges; // worksheet entry -> range
    {
        // Points into tables, which outlives the map. Of two tables with the same name the last
        // counts.
        QHash<QString, const ResponseExportTable*> byName;
        for (const ResponseExportTable& table : tables)
            byName.insert(table.name, &table);
        QXmlStreamReader xml(strictUtf8(entryNamed("xl/workbook.xml"), "the workbook"));
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement() || xml.name() != QLatin1String("sheet"))
                continue;
            const auto* table = byName.value(xml.attributes().value(QLatin1String("name")).toString());
            const QString id =
                xml.attributes().value(QLatin1String(kRelationshipsNamespace), QLatin1String("id")).toString();
            if (!table || !targets.contains(id))
                continue;
            // Targets are taken as relative to xl/. Three header columns and ten rows give A1:C11,
            // the header being row 1.
            ranges.insert(QStringLiteral("xl/") + targets.value(id),
                          QStringLiteral("A1:%1%2")
                              .arg(spreadsheetColumnName(int(table->header.size())))
                              .arg(table->rows.size() + 1));
        }
        checkXml(xml, "workbook");
    }

    QList<std::pair<QString, QByteArray>> entries;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const QString name = QString::fromUtf8(zip_get_name(archive.get(), zip_uint64_t(i), 0));
        QByteArray bytes = readEntry(archive.get(), zip_uint64_t(i));
        const auto range = ranges.constFind(name);
        if (range != ranges.cend()) {
            // Worked on in bytes: a large sheet's text would take twice its size again as UTF-16.
            checkStrictUtf8(bytes, "a worksheet");
            const auto [at, length] = findDimension(bytes);
            // A sheet with no dimension element to replace fails the export rather than going out
            // unchanged.
            if (at < 0)
                throw ResponseExportDataError(QStringLiteral("Missing XLSX worksheet dimension"));
            bytes.replace(at, length, QStringLiteral("<dimension ref=\"%1\"/>").arg(*range).toUtf8());
        }
        entries.append({name, bytes});
    }
    return encodeZip(entries);
}

// Declaration order matters: the workbook pointer comes after folder and scratch, so on a throw it
// is closed while both still exist, and then the folder is removed.
QByteArray encodeXlsx(const QList<ResponseExportTable>& tables)
{
    for (const ResponseExportTable& table : tables)
        checkLimits(table);
    // The workbook holds patients' answers: it and the writer's own scratch files live only in a
    // private folder (0700) that goes away on every path.
    QTemporaryDir folder;
    if (!folder.isValid())
        throw std::runtime_error("xlsx: no private temporary folder");
    QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = folder.filePath(QStringLiteral("export.xlsx")).toLocal8Bit();
    const QByteArray scratch = folder.path().toLocal8Bit();
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE; // rows are written in order: nothing is kept in memory
    options.tmpdir = const_cast<char*>(scratch.constData());
    std::unique_ptr<lxw_workbook, WorkbookDeleter> workbook(workbook_new_opt(path.constData(), &options));
    if (!workbook)
        throw ResponseExportDataError(QStringLiteral("Cannot create the XLSX workbook"));
    lxw_format* bold = workbook_add_format(workbook.get());
    format_set_bold(bold);
    lxw_worksheet* firstSheet = nullptr;
    for (const ResponseExportTable& table : tables) {
        lxw_worksheet* sheet = workbook_add_worksheet(workbook.get(), table.name.toUtf8().constData());
        if (!sheet)
            throw ResponseExportDataError(QStringLiteral("Cannot add worksheet ") + table.name);
        if (!firstSheet)
            firstSheet = sheet;
        // The max keeps a table without headers from giving minus one. With one column lastColumn
        // is 0 and the second width call is skipped.
        const lxw_col_t lastColumn = lxw_col_t(std::max<qsizetype>(table.header.size(), 1) - 1);
        checkWrite(worksheet_set_column(sheet, 0, 0, 40, nullptr));
        if (lastColumn > 0)
            checkWrite(worksheet_set_column(sheet, 1, lastColumn, 24, nullptr));
        // Constant memory mode flushes a row once a later one begins, so the header goes first and
        // rows follow top to bottom.
        for (qsizetype c = 0; c < table.header.size(); ++c)
            checkWrite(worksheet_write_string(sheet, 0, lxw_col_t(c), table.header[c].toUtf8().constData(), bold));
        for (qsizetype r = 0; r < table.rows.size(); ++r) {
            const ExportRow& row = table.rows[r];
            checkCellTexts(row);
            for (qsizetype c = 0; c < row.size(); ++c)
                writeCell(sheet, lxw_row_t(r + 1), lxw_col_t(c), row[c]);
        }
    }
    if (firstSheet)
        worksheet_activate(firstSheet);
    // release comes first because workbook_close frees the workbook even when it fails; the
    // pointer's deleter would free it again. The file is complete only after this call.
    const lxw_error closed = workbook_close(workbook.release());
    if (closed != LXW_NO_ERROR)
        throw ResponseExportDataError(QString::fromUtf8(lxw_strerror(closed)));
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("xlsx: cannot read the written workbook back");
    return normalizeWorksheetDimensions(file.readAll(), tables);
}

QByteArray encodeResponseExportTables(const ResponseExportEncodingInput& input)
{
    if (input.format == ResponseExportFormat::xlsx)
        return encodeXlsx(input.tables);
    // Several tables cannot share one CSV file, so each becomes an entry named after it, for
    // example Wyniki.csv.
    if (input.scope == ResponseExportScope::fullData) {
        QList<std::pair<QString, QByteArray>> entries;
        for (const ResponseExportTable& table : input.tables)
            entries.append({table.name + QStringLiteral(".csv"), encodeCsv(table)});
        return encodeZip(entries);
    }
    // The other scopes write the first table only; value(0) gives an empty table for an empty
    // list, where at(0) would be out of range.
    return encodeCsv(input.tables.value(0));
}

} // namespace veskar::exports
