/*
 * Turns the recorded positions of painted answer fields into a checked manifest of the form, and
 * writes that manifest as JSON or text. Rendering fills a FieldCollector by uid; afterwards
 * assembleManifest looks up each planned field there, groups the fields by page and rejects
 * anything inconsistent with a StateError. Rectangles are rounded to hundredths of a millimetre
 * when built, and the geometric checks round their sums the same way, so checks and output work on
 * the same numbers. The order of the planned list decides the order of fields within a page and
 * which failure is reported first.
 */
#include "plenko/Manifest.h"

#include "plenko/Errors.h"
#include "plenko/KaviraLayout.h"

#include <charconv>
#include <cmath>
#include <ostream>

namespace plenko {
namespace {

using Json = nlohmann::ordered_json;

Json optionalJson(const std::optional<int>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

Json optionalJson(const std::optional<std::string>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

std::string optionalText(const std::optional<int>& value)
{
    return value ? std::to_string(*value) : "null";
}

std::string optionalText(const std::optional<std::string>& value)
{
    return value ? "\"" + *value + "\"" : "null";
}

// The right and bottom edges are rounded again because adding two rounded values can leave a tiny
// binary error that would push a field flush with the edge outside. Left 32 with width 178 ends at
// 210 and is accepted; left 32.01 ends at 210.01 and is not.
bool outsideSheet(const RectMm& r)
{
    // Written so that NaN fails every comparison and lands outside.
    return !(r.left() >= 0) || !(r.top() >= 0) || !(round2(r.left() + r.width()) <= layout::pageWidthMm)
           || !(round2(r.top() + r.height()) <= layout::pageHeightMm);
}

// The comparisons are strict, so fields that merely touch do not overlap: a box at 16 with width 7
// ends at 23, and a neighbour starting at 23 is accepted. Rounding the sums keeps binary error
// from turning such a contact into an overlap.
bool overlap(const RectMm& a, const RectMm& b)
{
    return a.left() < round2(b.left() + b.width()) && b.left() < round2(a.left() + a.width())
           && a.top() < round2(b.top() + b.height()) && b.top() < round2(a.top() + a.height());
}

// Compares each pair of selection fields on the page once and throws at the first overlap.
// Open-ended fields take no part in the test.
void checkOverlaps(const ManifestPage& page)
{
    // Pointers into page.fields, valid because the page is not modified while they are in use.
    std::vector<const ManifestField*> selection;
    for (const ManifestField& field : page.fields) {
        if (field.role == FieldRole::selection)
            selection.push_back(&field);
    }
    for (std::size_t i = 0; i < selection.size(); ++i) {
        for (std::size_t j = i + 1; j < selection.size(); ++j) {
            if (overlap(selection[i]->rectMm, selection[j]->rectMm))
                throw StateError("Pola selection " + selection[i]->uid + " i " + selection[j]->uid
                                 + " nakładają się na stronie " + std::to_string(page.pageNumber)
                                 + " — bug generatora.");
        }
    }
}

// The initialiser is positional, so it must follow the member order of ManifestField; the closing
// false is hasPrintedGlyph.
ManifestField manifestField(const FieldSpec& spec, const RectMm& rect)
{
    return ManifestField{spec.uid,      spec.questionId,  spec.questionIndex, spec.questionType, spec.role,
                         spec.required, spec.optionIndex, spec.optionLabel,   spec.ratingValue,  rect,
                         false};
}

} // namespace

// 16.666 becomes 1666.6, then 1667, then 16.67; -0.125 becomes -12.5, then -13, then -0.13. NaN
// passes through unchanged, which outsideSheet relies on.
double round2(double value)
{
    return std::round(value * 100.0) / 100.0;
}

std::string formatNumber(double value)
{
    // Plain decimal digits (100000.0, never 1e+05) below 1e21; beyond that an exponent keeps
    // the text short.
    char buffer[64];
    // Infinity and NaN fail the comparison as well and take the second form, which spells them inf
    // and nan.
    const auto end = std::abs(value) < 1e21
                         ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr
                         : std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    std::string text(buffer, end);
    // Text with a point, an exponent, or the letters of inf and nan is left alone; a bare integer
    // gets a fraction, so 18 gives "18.0".
    if (text.find_first_of(".eni") == std::string::npos)
        text += ".0";
    return text;
}

// Each value is rounded by itself, so the stored right edge can differ slightly from the rounded
// original edge: left 0.004 and width 10.004 are stored as 0 and 10, although their sum would
// round to 10.01.
RectMm::RectMm(double left, double top, double width, double height)
    : m_left(round2(left))
    , m_top(round2(top))
    , m_width(round2(width))
    , m_height(round2(height))
{
}

std::string_view name(FieldRole role)
{
    return role == FieldRole::selection ? "selection" : "openEnded";
}

// Recording a uid again overwrites its entry and does not raise length(), which the count check in
// assembleManifest depends on.
void FieldCollector::record(const std::string& uid, int pageNumber, const RectMm& rect)
{
    m_fields[uid] = RecordedField{pageNumber, rect};
}

// Returns nullptr for an unknown uid. The pointer refers into the collector: recording other
// fields leaves it valid, but recording the same uid changes what it points to.
const RecordedField* FieldCollector::find(const std::string& uid) const
{
    const auto it = m_fields.find(uid);
    return it == m_fields.end() ? nullptr : &it->second;
}

RectMm qrRect()
{
    return RectMm(layout::qrLeft, layout::qrTop, layout::qrSize, layout::qrSize);
}

// Checks run in a fixed order: for each planned field that it was recorded, lies on an existing
// page and fits the sheet; then the total count; then overlaps page by page. The manifest is
// returned only if all of them pass.
TemplateManifest assembleManifest(const FieldCollector& collector, int pageCount, const std::vector<FieldSpec>& planned,
                                  const std::string& templateShortUid)
{
    std::map<int, std::vector<ManifestField>> fieldsByPage;
    std::vector<int> pageOrder; // pages in the order they first received a field
    for (const FieldSpec& spec : planned) {
        const RecordedField* recorded = collector.find(spec.uid);
        // The message counts questions from 1, while questionIndex counts from 0.
        if (!recorded)
            throw StateError("Pole " + spec.uid + " (pytanie " + std::to_string(spec.questionIndex + 1)
                             + ") nie zostało zarejestrowane podczas renderowania — bug generatora.");
        // Has to hold before the overlap step, where the page number less one is used as an index
        // into manifest.pages.
        if (recorded->pageNumber < 1 || recorded->pageNumber > pageCount)
            throw StateError("Pole " + spec.uid + " zarejestrowane na nieistniejącej stronie "
                             + std::to_string(recorded->pageNumber) + " (stron: " + std::to_string(pageCount)
                             + ") — bug generatora.");
        if (outsideSheet(recorded->rect))
            throw StateError("Pole " + spec.uid + " poza granicami strony: " + toString(recorded->rect)
                             + " — bug generatora.");
        auto& pageFields = fieldsByPage[recorded->pageNumber];
        // An empty list means operator[] has just created it, so each page enters pageOrder once.
        if (pageFields.empty())
            pageOrder.push_back(recorded->pageNumber);
        pageFields.push_back(manifestField(spec, recorded->rect));
    }
    // Each planned uid was found above, so a larger count means a field was painted that nobody
    // planned. A smaller count means that planned fields share a uid: 12 specs with one repeated
    // uid match 11 entries.
    if (collector.length() != planned.size())
        throw StateError("Kolektor ma " + std::to_string(collector.length()) + " wpisów, oczekiwano "
                         + std::to_string(planned.size()) + " — bug generatora.");

    TemplateManifest manifest;
    manifest.templateShortUid = templateShortUid;
    // Walks all page numbers, not just those with fields, so a page without answers still gets its
    // QR rectangle and an empty list, and page n always sits at index n - 1.
    for (int page = 1; page <= pageCount; ++page) {
        auto it = fieldsByPage.find(page);
        manifest.pages.push_back(ManifestPage{
            page, qrRect(), it == fieldsByPage.end() ? std::vector<ManifestField>{} : std::move(it->second)});
    }
    // Works on the manifest because the field lists have been moved out of fieldsByPage. Following
    // pageOrder means that if the first planned field is on page 2, overlaps there are reported
    // before those on page 1.
    for (const int page : pageOrder)
        checkOverlaps(manifest.pages[static_cast<std::size_t>(page - 1)]);
    return manifest;
}

Json toJson(const RectMm& rect)
{
    Json json = Json::object();
    json["left"] = rect.left();
    json["top"] = rect.top();
    json["width"] = rect.width();
    json["height"] = rect.height();
    return json;
}

// Optionals that do not apply to the question type are written as null, so each field has the same
// keys in the same order.
Json toJson(const ManifestField& field)
{
    Json json = Json::object();
    json["uid"] = field.uid;
    json["questionId"] = field.questionId;
    json["questionIndex"] = field.questionIndex;
    json["questionType"] = name(field.questionType);
    json["role"] = name(field.role);
    json["required"] = field.required;
    json["optionIndex"] = optionalJson(field.optionIndex);
    json["optionLabel"] = optionalJson(field.optionLabel);
    json["ratingValue"] = optionalJson(field.ratingValue);
    json["rectMm"] = toJson(field.rectMm);
    json["hasPrintedGlyph"] = field.hasPrintedGlyph;
    return json;
}

Json toJson(const ManifestPage& page)
{
    Json fields = Json::array();
    for (const ManifestField& field : page.fields)
        fields.push_back(toJson(field));
    Json json = Json::object();
    json["pageNumber"] = page.pageNumber;
    json["qrRectMm"] = toJson(page.qrRectMm);
    json["fields"] = std::move(fields);
    return json;
}

// Nests the page, field and rectangle forms above; key order follows the assignments, since
// ordered_json keeps insertion order.
Json toJson(const TemplateManifest& manifest)
{
    Json pages = Json::array();
    for (const ManifestPage& page : manifest.pages)
        pages.push_back(toJson(page));
    Json json = Json::object();
    json["version"] = manifest.version;
    json["templateShortUid"] = manifest.templateShortUid;
    json["jobShortUid"] = manifest.jobShortUid;
    json["pageWidthMm"] = manifest.pageWidthMm;
    json["pageHeightMm"] = manifest.pageHeightMm;
    json["pages"] = std::move(pages);
    return json;
}

// The QR square prints as RectMm(l: 18.0, t: 7.0, w: 26.0, h: 26.0). The out-of-sheet error in
// assembleManifest uses this text too.
std::string toString(const RectMm& rect)
{
    return "RectMm(l: " + formatNumber(rect.left()) + ", t: " + formatNumber(rect.top())
           + ", w: " + formatNumber(rect.width()) + ", h: " + formatNumber(rect.height()) + ")";
}

std::string toString(const FieldSpec& field)
{
    return "FieldSpec(uid: " + field.uid + ", questionId: " + field.questionId + ", questionIndex: "
           + std::to_string(field.questionIndex) + ", questionType: " + std::string(name(field.questionType))
           + ", role: " + std::string(name(field.role)) + ", required: " + (field.required ? "true" : "false")
           + ", optionIndex: " + optionalText(field.optionIndex) + ", optionLabel: " + optionalText(field.optionLabel)
           + ", ratingValue: " + optionalText(field.ratingValue) + ")";
}

std::string toString(const RecordedField& field)
{
    return "RecordedField(page: " + std::to_string(field.pageNumber) + ", rect: " + toString(field.rect) + ")";
}

// Repeats the members printed for FieldSpec and adds the rectangle and glyph flag, so a member
// added to both structs needs a change in both functions.
std::string toString(const ManifestField& field)
{
    return "ManifestField(uid: " + field.uid + ", questionId: " + field.questionId + ", questionIndex: "
           + std::to_string(field.questionIndex) + ", questionType: " + std::string(name(field.questionType))
           + ", role: " + std::string(name(field.role)) + ", required: " + (field.required ? "true" : "false")
           + ", optionIndex: " + optionalText(field.optionIndex) + ", optionLabel: " + optionalText(field.optionLabel)
           + ", ratingValue: " + optionalText(field.ratingValue) + ", rectMm: " + toString(field.rectMm)
           + ", hasPrintedGlyph: " + (field.hasPrintedGlyph ? "true" : "false") + ")";
}

std::string toString(const ManifestPage& page)
{
    std::string text = "ManifestPage(pageNumber: " + std::to_string(page.pageNumber)
                       + ", qrRectMm: " + toString(page.qrRectMm) + ", fields: [";
    for (std::size_t i = 0; i < page.fields.size(); ++i)
        text += (i ? ", " : "") + toString(page.fields[i]);
    return text + "])";
}

// Prints all pages with all their fields, so the text grows with the form.
std::string toString(const TemplateManifest& manifest)
{
    std::string text = "TemplateManifest(version: " + std::to_string(manifest.version)
                       + ", templateShortUid: " + manifest.templateShortUid + ", jobShortUid: " + manifest.jobShortUid
                       + ", pageWidthMm: " + formatNumber(manifest.pageWidthMm)
                       + ", pageHeightMm: " + formatNumber(manifest.pageHeightMm) + ", pages: [";
    for (std::size_t i = 0; i < manifest.pages.size(); ++i)
        text += (i ? ", " : "") + toString(manifest.pages[i]);
    return text + "])";
}

// The stream operators delegate to toString, so logged and converted text stay the same.
std::ostream& operator<<(std::ostream& out, const RectMm& rect)
{
    return out << toString(rect);
}
std::ostream& operator<<(std::ostream& out, const FieldSpec& field)
{
    return out << toString(field);
}
std::ostream& operator<<(std::ostream& out, const RecordedField& field)
{
    return out << toString(field);
}
std::ostream& operator<<(std::ostream& out, const ManifestField& field)
{
    return out << toString(field);
}
std::ostream& operator<<(std::ostream& out, const ManifestPage& page)
{
    return out << toString(page);
}
std::ostream& operator<<(std::ostream& out, const TemplateManifest& manifest)
{
    return out << toString(manifest);
}

} // namespace plenko
