#pragma once

#include "LocalbaseClient.h"

#include <gtest/gtest.h>

#include <mutex>

namespace veskar::localbase::testing {

inline constexpr const char* kUserA = "a0000000-0000-4000-8000-00000000000a";
inline constexpr const char* kUserB = "b0000000-0000-4000-8000-00000000000b";

// Shared, read-mostly state for the HTTP tests: one template of A with two saved pages.
struct World
{
    LocalbaseClient client;
    Session a;
    Session b;
    PublishedTemplate tmpl; // 1 page, 2 closed questions of 3 answers, 1 open question
    std::string datedSave;  // save request uid of the dated page
    std::string undatedSave;
    std::string datedPageUid;
    std::string datedImage;
};

// nullptr (and the calling test skips) when no server runs.
World* world();

nlohmann::ordered_json saveBody(const PublishedTemplate& t, int page, const std::string& requestUid,
                                const std::string& filePath, const std::string& jos, const nlohmann::json& date,
                                const nlohmann::json& copy = nullptr, bool firstMark = true);

#define VESKAR_NEED_WORLD()                                                                                            \
    World* w = world();                                                                                                \
    if (!w)                                                                                                            \
    GTEST_SKIP() << "no local server (run through ctest: fixture localbase)"

} // namespace veskar::localbase::testing
