/*
 * Gives the PDF tests their file, shell, rendering and decoding helpers. renderPages runs pdftoppm
 * through commandOutput, reads the resulting images into GrayPage objects and deletes them;
 * decodeQr then reads a crop of such a page. Failures of commands are reported to the running
 * test, while failures to create the folder or parse an image are thrown.
 */
#include "PdfInspection.h"

#include <ZXing/ReadBarcode.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace plenko::testing {

TempFolder::TempFolder()
{
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer that holds
    // the whole path.
    std::string pattern = (std::filesystem::temp_directory_path() / "plenko-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempFolder::~TempFolder()
{
    // The overload with an error code does not report a failed removal by throwing, which would
    // end the program from a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path)
{
    // A file that cannot be opened gives an empty vector, not an error; the survey fixture relies
    // on this to detect missing fonts.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string commandOutput(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return output;
    }
    std::array<char, 4096> buffer;
    std::size_t read = 0;
    while ((read = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        output.append(buffer.data(), read);
    // The pipe has been read to its end by now; pclose waits for the command and yields its
    // status. A bad status marks the test as failed, yet the output is still returned.
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << command;
    return output;
}

namespace {

GrayPage readPgm(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    GrayPage page;
    in >> magic >> page.width >> page.height >> maxValue;
    // Exactly one whitespace byte separates the header from the pixels. Skipping more would
    // swallow pixels whose value happens to be a whitespace code.
    in.get();
    if (magic != "P5" || maxValue != 255)
        throw std::runtime_error("unexpected image " + path.string());
    page.pixels.resize(static_cast<std::size_t>(page.width) * page.height);
    in.read(reinterpret_cast<char*>(page.pixels.data()), static_cast<std::streamsize>(page.pixels.size()));
    return page;
}

} // namespace

std::vector<GrayPage> renderPages(const std::filesystem::path& pdf, int dpi)
{
    // The stem keeps images of different PDFs in one folder apart, as in "form1-page" and
    // "form10-page".
    const std::filesystem::path prefix = pdf.parent_path() / (pdf.stem().string() + "-page");
    (void)commandOutput("pdftoppm -r " + std::to_string(dpi) + " -gray '" + pdf.string() + "' '" + prefix.string()
                        + "'");
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(pdf.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix.filename().string()) && entry.path().extension() == ".pgm")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end()); // pdftoppm pads page numbers to equal width
    std::vector<GrayPage> pages;
    for (const auto& file : files) {
        pages.push_back(readPgm(file));
        // Removed at once, so that rendering the same PDF again cannot pick up old images.
        std::filesystem::remove(file);
    }
    return pages;
}

std::string decodeQr(const GrayPage& page, int left, int top, int width, int height)
{
    // The corner is clamped first because the size limits depend on it.
    left = std::clamp(left, 0, page.width - 1);
    top = std::clamp(top, 0, page.height - 1);
    width = std::min(width, page.width - left);
    height = std::min(height, page.height - top);
    // The view is a crop without a copy: it starts at the corner pixel and uses the full page
    // width as its row stride.
    const ZXing::ImageView view(page.pixels.data() + static_cast<std::size_t>(top) * page.width + left, width, height,
                                ZXing::ImageFormat::Lum, page.width);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid())
        return {};
    EXPECT_EQ(result.ecLevel(), "H");
    return result.text();
}

std::vector<std::uint8_t> blackPng(int width, int height)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    std::vector<std::uint8_t> bytes;
    // The lambda captures nothing, so it converts to the C callback cairo wants; the vector
    // travels through the closure pointer. Data may come in several pieces, hence the append.
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
            out->insert(out->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &bytes);
    cairo_surface_destroy(surface);
    return bytes;
}

} // namespace plenko::testing
