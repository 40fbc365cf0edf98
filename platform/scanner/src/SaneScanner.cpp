/*
 * Drives libsane from start to exit, lists its devices and scans pages into PNG files. scan()
 * opens the device, lets configure() set it up through DeviceOptions, then repeats readPage(),
 * assemblePage() and writePng() until the feeder is empty or the one flatbed page is done. check()
 * turns a failing status into a SaneFailure, and scan() has one place that cleans up, reports,
 * cancels and rethrows. The session has to outlive each of its scans, as its constructor and
 * destructor wrap everything between sane_init and sane_exit.
 */
#include "veskar/scanner/SaneScanner.h"

#include "PageImage.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

namespace veskar::scanner {

namespace {

constexpr double kA4WidthMm = 210.0;
constexpr double kA4HeightMm = 297.0;

// Closes the device on every way out of scan(), a thrown failure included. The handle is declared
// outside the try block there, so sane_cancel() comes before the close.
struct HandleCloser
{
    void operator()(void* handle) const noexcept { sane_close(static_cast<SANE_Handle>(handle)); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

void check(SANE_Status status, const std::string& what)
{
    if (status != SANE_STATUS_GOOD)
        throw SaneFailure(statusName(status), what + ": " + sane_strstatus(status));
}

std::string lower(std::string text)
{
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char can hold for non-ASCII text.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

/// The options of one open device, by name; SANE may renumber them when one changes.
class DeviceOptions
{
public:
    explicit DeviceOptions(SANE_Handle handle)
        : m_handle(handle)
    {
        reload();
    }

    // Asks SANE for the descriptor on each call, since setting one option may switch others on or
    // off. Null means unknown, inactive or read-only, and the setters then do nothing, so
    // configure() can ask for options a device lacks.
    const SANE_Option_Descriptor* settable(const char* name) const
    {
        const auto found = m_indices.find(name);
        if (found == m_indices.end())
            return nullptr;
        const SANE_Option_Descriptor* option = sane_get_option_descriptor(m_handle, found->second);
        return option && SANE_OPTION_IS_ACTIVE(option->cap) && SANE_OPTION_IS_SETTABLE(option->cap) ? option : nullptr;
    }

    // Empty when the option is not settable or is no string list; SANE ends such a list with a
    // null pointer.
    std::vector<std::string> choices(const char* name) const
    {
        std::vector<std::string> values;
        const auto* option = settable(name);
        if (option && option->type == SANE_TYPE_STRING && option->constraint_type == SANE_CONSTRAINT_STRING_LIST)
            for (const SANE_String_Const* v = option->constraint.string_list; *v; ++v)
                values.emplace_back(*v);
        return values;
    }

    void setString(const char* name, const std::string& value)
    {
        const auto* option = settable(name);
        if (!option)
            return;
        // At least as large as the option's declared size, because the backend may write the value
        // it really chose back into the buffer. A 3-letter value for an option of size 32 gets 32
        // bytes, zero-filled, so it is terminated too.
        std::vector<char> buffer(std::max<std::size_t>(option->size, value.size() + 1), '\0');
        std::copy(value.begin(), value.end(), buffer.begin());
        set(name, buffer.data());
    }

    /// Sets a number (in the option's unit), moved to the nearest value the device allows.
    void setNumber(const char* name, double wanted)
    {
        const auto* option = settable(name);
        if (!option || (option->type != SANE_TYPE_INT && option->type != SANE_TYPE_FIXED))
            return;
        const bool fixed = option->type == SANE_TYPE_FIXED;
        const auto toDouble = [fixed](SANE_Word w) { return fixed ? SANE_UNFIX(w) : double(w); };
        double value = wanted;
        if (option->constraint_type == SANE_CONSTRAINT_RANGE) {
            const SANE_Range* range = option->constraint.range;
            // Clamped first, then moved to the grid counted from the minimum, then capped again,
            // as rounding can step past the end. With a range of 50 to 310 in steps of 100, a wish
            // for 300 is 2.5 steps, rounds to 3, gives 350 and ends as 310.
            value = std::clamp(value, toDouble(range->min), toDouble(range->max));
            const double quant = toDouble(range->quant);
            if (quant > 0)
                value = toDouble(range->min) + std::round((value - toDouble(range->min)) / quant) * quant;
            value = std::min(value, toDouble(range->max));
        } else if (option->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
            const SANE_Word* list = option->constraint.word_list;
            std::optional<double> best;
            // The first word of the list is its length, so values start at index 1. The strict
            // comparison keeps the earlier of two equally near values: 300 between 200 and 400
            // takes whichever is listed first.
            for (SANE_Word i = 1; i <= list[0]; ++i)
                if (!best || std::abs(toDouble(list[i]) - wanted) < std::abs(*best - wanted))
                    best = toDouble(list[i]);
            if (best)
                value = *best;
        }
        SANE_Word word = fixed ? SANE_FIX(value) : SANE_Word(std::lround(value));
        set(name, &word);
    }

    /// The largest value a ranged option allows, in its unit.
    std::optional<double> maximum(const char* name) const
    {
        const auto* option = settable(name);
        if (!option || option->constraint_type != SANE_CONSTRAINT_RANGE)
            return std::nullopt;
        const SANE_Word max = option->constraint.range->max;
        return option->type == SANE_TYPE_FIXED ? SANE_UNFIX(max) : double(max);
    }

    // Lengths may also be given in pixels, where the A4 figures would mean something else;
    // configure() asks this before using them.
    bool inMillimetres(const char* name) const
    {
        const auto* option = settable(name);
        return option && option->unit == SANE_UNIT_MM;
    }

private:
    void reload()
    {
        m_indices.clear();
        // Option 0 holds the option count, so the search starts at 1 and ends at the first index
        // without a descriptor. Entries without a name, such as group headings, are left out.
        for (SANE_Int i = 1;; ++i) {
            const SANE_Option_Descriptor* option = sane_get_option_descriptor(m_handle, i);
            if (!option)
                break;
            if (option->name && *option->name)
                m_indices.emplace(option->name, i);
        }
    }

    void set(const char* name, void* value)
    {
        SANE_Int info = 0;
        // at() finds the name because both callers have just got a descriptor for it from
        // settable().
        check(sane_control_option(m_handle, m_indices.at(name), SANE_ACTION_SET_VALUE, value, &info),
              std::string("cannot set option ") + name);
        // Without this the stored indices could point at other options after a change, and the
        // next setting would go to the wrong one.
        if (info & SANE_INFO_RELOAD_OPTIONS)
            reload();
    }

    SANE_Handle m_handle;
    std::map<std::string, SANE_Int> m_indices;
};

/// The feeder's value of the source option: a simplex feeder, chosen by its value, never its label.
std::optional<std::string> feederSource(const std::vector<std::string>& sources)
{
    std::optional<std::string> any;
    for (const auto& source : sources) {
        const std::string v = lower(source);
        const bool feeder = v.find("adf") != std::string::npos || v.find("feeder") != std::string::npos;
        // Of "Flatbed", "ADF Front", "ADF Back" and "ADF Duplex" this leaves "ADF Front", returned
        // at once. A plain "ADF" is only remembered, in case a front or simplex entry follows.
        if (!feeder || v.find("duplex") != std::string::npos || v.find("back") != std::string::npos)
            continue;
        if (v.find("front") != std::string::npos || v.find("simplex") != std::string::npos)
            return source;
        if (!any)
            any = source;
    }
    return any;
}

std::optional<std::string> flatbedSource(const std::vector<std::string>& sources)
{
    for (const auto& source : sources)
        if (lower(source).find("flatbed") != std::string::npos)
            return source;
    return std::nullopt;
}

/// Sets up the open device; true when pages come from a feeder.
bool configure(DeviceOptions& options, const ScanRequest& request)
{
    bool feeder = false;
    const auto sources = options.choices(SANE_NAME_SCAN_SOURCE);
    const auto adf = feederSource(sources);
    if (request.source == SourceChoice::feeder && !adf)
        throw SaneFailure(statusName(SANE_STATUS_UNSUPPORTED), "the device has no document feeder");
    // The automatic choice falls through to the flatbed when there is no feeder. With neither, the
    // source stays as the device has it and the result is false, so a single page is read.
    if (request.source != SourceChoice::flatbed && adf) {
        options.setString(SANE_NAME_SCAN_SOURCE, *adf);
        feeder = true;
    } else if (const auto flatbed = flatbedSource(sources)) {
        options.setString(SANE_NAME_SCAN_SOURCE, *flatbed);
    }

    if (request.colour == ColourChoice::grayOrColour) {
        // Read after the source is set, since the modes on offer may depend on it.
        const auto modes = options.choices(SANE_NAME_SCAN_MODE);
        const auto pick = [&](std::initializer_list<const char*> names) -> std::optional<std::string> {
            for (const auto& mode : modes)
                for (const char* n : names)
                    if (lower(mode) == n)
                        return mode;
            return std::nullopt;
        };
        if (const auto gray = pick({"gray", "grey"}))
            options.setString(SANE_NAME_SCAN_MODE, *gray);
        else if (const auto colour = pick({"color", "colour"}))
            options.setString(SANE_NAME_SCAN_MODE, *colour);
        // Follows the mode because the depth option may be active in some modes only; where it is
        // inactive, this does nothing.
        options.setNumber(SANE_NAME_BIT_DEPTH, 8);
    }
    options.setNumber(SANE_NAME_SCAN_RESOLUTION, request.dpi);

    // The page size first: some devices clamp the scan area to it, and keep Letter height otherwise.
    if (options.inMillimetres(SANE_NAME_PAGE_WIDTH))
        options.setNumber(SANE_NAME_PAGE_WIDTH, kA4WidthMm);
    if (options.inMillimetres(SANE_NAME_PAGE_HEIGHT))
        options.setNumber(SANE_NAME_PAGE_HEIGHT, kA4HeightMm);
    if (options.inMillimetres(SANE_NAME_SCAN_BR_X)) {
        options.setNumber(SANE_NAME_SCAN_TL_X, 0);
        options.setNumber(SANE_NAME_SCAN_TL_Y, 0);
        // A device reaching 215.9 mm is set to 210, one that ends at 208 to 208.
        options.setNumber(SANE_NAME_SCAN_BR_X,
                          std::min(kA4WidthMm, options.maximum(SANE_NAME_SCAN_BR_X).value_or(kA4WidthMm)));
        options.setNumber(SANE_NAME_SCAN_BR_Y,
                          std::min(kA4HeightMm, options.maximum(SANE_NAME_SCAN_BR_Y).value_or(kA4HeightMm)));
    }
    return feeder;
}

Frame::Kind kindOf(SANE_Frame format)
{
    switch (format) {
    case SANE_FRAME_GRAY:
        return Frame::Kind::gray;
    case SANE_FRAME_RGB:
        return Frame::Kind::rgb;
    case SANE_FRAME_RED:
        return Frame::Kind::red;
    case SANE_FRAME_GREEN:
        return Frame::Kind::green;
    case SANE_FRAME_BLUE:
        return Frame::Kind::blue;
    }
    // Reached only for a value outside the cases above; there is no default label, so a compiler
    // can warn when the enumeration gains one.
    throw SaneFailure(statusName(SANE_STATUS_UNSUPPORTED), "unknown frame format " + std::to_string(int(format)));
}

// Thrown by the poll in scan(). As a SaneFailure it takes the same clean-up path as a device
// error, and callers tell it apart by its status.
class Cancelled : public SaneFailure
{
public:
    explicit Cancelled(const std::string& why)
        : SaneFailure(statusName(SANE_STATUS_CANCELLED), why)
    {
    }
};

/// Reads one page, frame by frame; none when the feeder is empty.
std::optional<std::vector<Frame>> readPage(SANE_Handle handle, const std::function<void()>& poll)
{
    std::vector<Frame> frames;
    std::vector<SANE_Byte> buffer(256 * 1024);
    for (;;) {
        poll();
        const SANE_Status started = sane_start(handle);
        // An empty feeder is a normal end only before the first frame. Once a page has begun, the
        // same status goes to check() and is a failure.
        if (started == SANE_STATUS_NO_DOCS && frames.empty())
            return std::nullopt;
        check(started, "cannot start the scan");
        SANE_Parameters parameters{};
        // Asked after sane_start(), because before it SANE promises only an estimate.
        check(sane_get_parameters(handle, &parameters), "cannot read the scan parameters");
        Frame frame{kindOf(parameters.format),
                    parameters.depth,
                    parameters.bytes_per_line,
                    parameters.pixels_per_line,
                    {}};
        // lines is -1 for a hand-scanner: read until the end of the frame.
        if (parameters.lines > 0)
            frame.bytes.reserve(std::size_t(parameters.lines) * std::size_t(std::max(0, parameters.bytes_per_line)));
        for (;;) {
            poll();
            SANE_Int length = 0;
            const SANE_Status status = sane_read(handle, buffer.data(), SANE_Int(buffer.size()), &length);
            // Stored before the status is examined, so bytes that arrive together with another
            // status are kept.
            if (length > 0)
                frame.bytes.insert(frame.bytes.end(), buffer.begin(), buffer.begin() + length);
            if (status == SANE_STATUS_EOF)
                break;
            check(status, "cannot read the scan");
        }
        frames.push_back(std::move(frame));
        // A three-pass scanner sets this only on its last colour; until then the outer loop starts
        // the next frame of the same page.
        if (parameters.last_frame)
            return frames;
    }
}

void writePng(const QImage& image, const std::filesystem::path& path, int dpi)
{
    QImage page = image;
    // PNG stores dots per metre: 300 dpi is 300 / 0.0254, rounded to 11811.
    const int dotsPerMetre = int(std::lround(dpi / 0.0254));
    page.setDotsPerMeterX(dotsPerMetre);
    page.setDotsPerMeterY(dotsPerMetre);
    if (!page.save(QString::fromStdString(path.string()), "PNG")) {
        std::error_code ignored;
        // A half-written file must go here, because scan() lists a page only after this function
        // has returned. A failing removal is ignored so that the write error is the one reported.
        std::filesystem::remove(path, ignored);
        throw SaneFailure(statusName(SANE_STATUS_IO_ERROR), "cannot write " + path.string());
    }
}

} // namespace

std::string statusName(int status)
{
    // The position is the status number, so the order must follow SANE's enumeration: 7 gives
    // "SANE_STATUS_NO_DOCS". Numbers past the table keep their digits, as in "SANE_STATUS_14".
    static const char* const names[] = {
        "SANE_STATUS_GOOD",       "SANE_STATUS_UNSUPPORTED", "SANE_STATUS_CANCELLED", "SANE_STATUS_DEVICE_BUSY",
        "SANE_STATUS_INVAL",      "SANE_STATUS_EOF",         "SANE_STATUS_JAMMED",    "SANE_STATUS_NO_DOCS",
        "SANE_STATUS_COVER_OPEN", "SANE_STATUS_IO_ERROR",    "SANE_STATUS_NO_MEM",    "SANE_STATUS_ACCESS_DENIED",
        "SANE_STATUS_WARMING_UP", "SANE_STATUS_HW_LOCKED",
    };
    if (status >= 0 && status < int(std::size(names)))
        return names[status];
    return "SANE_STATUS_" + std::to_string(status);
}

std::string SaneDevice::label() const
{
    std::string text = vendor;
    if (!model.empty())
        text += (text.empty() ? "" : " ") + model;
    // Vendor "V", model "M" and name "test:0" give "V M (test:0)"; without vendor and model the
    // bare name is left.
    return text.empty() ? name : text + " (" + name + ")";
}

SaneSession::SaneSession()
{
    SANE_Int version = 0;
    // When this throws, the object was never built and its destructor does not run, so sane_exit()
    // is not called for a failed start.
    check(sane_init(&version, nullptr), "cannot start SANE");
}

SaneSession::~SaneSession()
{
    sane_exit();
}

std::vector<SaneDevice> SaneSession::devices()
{
    const SANE_Device** list = nullptr;
    check(sane_get_devices(&list, SANE_FALSE), "cannot list the scanners");
    std::vector<SaneDevice> devices;
    for (const SANE_Device** d = list; d && *d; ++d) {
        // Copies the text, as the list belongs to SANE and holds only until the next
        // sane_get_devices(); a null string becomes an empty one.
        const auto text = [](SANE_String_Const s) { return s ? std::string(s) : std::string(); };
        devices.push_back({text((*d)->name), text((*d)->vendor), text((*d)->model), text((*d)->type)});
    }
    return devices;
}

std::vector<std::filesystem::path> SaneSession::scan(const ScanRequest& request,
                                                     const std::function<bool()>& cancelRequested,
                                                     const Outcome& outcome)
{
    SANE_Handle raw = nullptr;
    check(sane_open(request.device.c_str(), &raw), "cannot open " + request.device);
    Handle handle(raw);

    // Taken once after opening, so the limit covers the whole batch and not each page. The steady
    // clock ignores changes to the system time.
    const auto started = std::chrono::steady_clock::now();
    const auto poll = [&] {
        if (cancelRequested && cancelRequested())
            throw Cancelled("the scan was cancelled");
        if (std::chrono::steady_clock::now() - started > request.limit) {
            throw Cancelled("the scan was cancelled after its time limit of " + std::to_string(request.limit.count())
                            + " ms");
        }
    };

    std::vector<std::filesystem::path> pages;
    try {
        DeviceOptions options(raw);
        const bool feeder = configure(options, request);
        for (int number = 1;; ++number) {
            const auto frames = readPage(raw, poll);
            if (!frames)
                break; // the feeder is empty: the normal end of a batch
            char name[32];
            std::snprintf(name, sizeof name, "page-%04d.png", number);
            const auto path = request.folder / name;
            QImage image;
            try {
                image = assemblePage(*frames);
            } catch (const std::invalid_argument& e) {
                // Translated so that callers meet unusable frames as a SaneFailure like other scan
                // errors.
                throw SaneFailure(statusName(SANE_STATUS_INVAL), e.what());
            }
            writePng(image, path, request.dpi);
            pages.push_back(path);
            if (!feeder)
                break; // a flatbed holds one page
        }
    } catch (...) {
        std::error_code ignored;
        // Covers the pages finished earlier in the batch, so a failure on page 3 also removes
        // pages 1 and 2.
        for (const auto& page : pages)
            std::filesystem::remove(page, ignored);
        if (outcome) {
            try {
                // Rethrown only to sort the failure by type for the callback. Once the inner
                // handlers are done, the original is current again, and the last throw passes it
                // on unchanged.
                throw;
            } catch (const SaneFailure& failure) {
                outcome({}, &failure);
            } catch (const std::exception& e) {
                const SaneFailure failure("helper-failure", e.what());
                outcome({}, &failure);
            }
        }
        sane_cancel(raw); // ends the batch; past the limit this is what stops the device
        throw;
    }
    if (outcome)
        outcome(pages, nullptr);
    // Needed after a good scan as well, since SANE expects it to end a batch; the handle closes
    // afterwards, on return.
    sane_cancel(raw);
    return pages;
}

} // namespace veskar::scanner
