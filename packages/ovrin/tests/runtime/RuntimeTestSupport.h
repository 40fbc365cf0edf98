#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

namespace ovrin::test {

inline std::filesystem::path fixtureModelDir(const char* name)
{
    return std::filesystem::path(OVRIN_TEST_FIXTURES) / "ml" / name;
}

inline std::filesystem::path fixtureModel(const char* name)
{
    return fixtureModelDir(name) / "vorede_teacher_v16_fp32.onnx";
}

/// Sets an environment variable for the scope and restores the previous value after it.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value)
        : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        set(value);
    }
    ~ScopedEnv() { set(m_old); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(m_name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    std::string m_name;
    std::optional<std::string> m_old;
};

/// The test build's ONNX Runtime, found the way an installed program finds it: through OMR_ORT_DLL.
inline ScopedEnv useTestRuntime()
{
    return ScopedEnv("OMR_ORT_DLL", std::string(OVRIN_TEST_ORT_LIBRARY));
}

/// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir
{
public:
    TempDir()
    {
        std::random_device random;
        m_path = std::filesystem::temp_directory_path() / ("ovrin-test-" + std::to_string(random()));
        std::filesystem::create_directories(m_path);
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return m_path; }
    /// Creates `relative` (and its folders) as a copy of `source`, or empty when there is none.
    std::filesystem::path place(const std::filesystem::path& relative, const std::filesystem::path& source = {}) const
    {
        const auto target = m_path / relative;
        std::filesystem::create_directories(target.parent_path());
        if (source.empty())
            std::ofstream(target).put('\0');
        else
            std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
        return target;
    }

private:
    std::filesystem::path m_path;
};

} // namespace ovrin::test
