#pragma once

// Looks at generated PDFs the way a scanner and a reader would: rendered pages, extracted text.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace plenko::testing {

struct GrayPage
{
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;

    [[nodiscard]] int at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

/// A private folder removed with the object.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

[[nodiscard]] std::vector<std::uint8_t> readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

/// Output of a command run through the shell; fails the test when it exits non-zero.
[[nodiscard]] std::string commandOutput(const std::string& command);

/// Every page rendered in grey levels at `dpi` by poppler.
[[nodiscard]] std::vector<GrayPage> renderPages(const std::filesystem::path& pdf, int dpi);

/// Decodes one QR code inside the given pixel box; returns "" when none is found.
[[nodiscard]] std::string decodeQr(const GrayPage& page, int left, int top, int width, int height);

/// A PNG of `width` x `height` filled black, written by cairo.
[[nodiscard]] std::vector<std::uint8_t> blackPng(int width, int height);

} // namespace plenko::testing
