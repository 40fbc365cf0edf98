#pragma once

// The results benchmark's data: one large template and many scanned pages, put in as bare rows.

#include <QString>

#include <memory>

namespace veskar::backend {
class BackendClient;
}

namespace veskar::seed {

struct LocalServer;

struct BenchPages
{
    QString templateUid;
    QString templateShortUid;
    int pages = 0;
    bool reused = false;      ///< the account had the data already; nothing was written
    double rowsSeconds = 0;   ///< time to insert the rows
    double imagesSeconds = 0; ///< time to upload the page images
    qint64 imageBytes = 0;    ///< size of one page image
};

/// One template of 60 questions (0, 20 and 40 open, 1..10 scales of 1..5, the rest yes/no), 4 units
/// and `pages` scanned pages over 8 quarters from 2023 (every 20th undated) with marks on a third of the
/// boxes, in the signed-in user's account, then one 300-dpi page image per page in storage. The rows
/// go in as the database owner (scanning is far too slow for thousands of pages); an account that
/// already holds the benchmark template is left as it is. Throws SeedError.
BenchPages seedBenchPages(const LocalServer& server, const std::shared_ptr<backend::BackendClient>& client, int pages);

} // namespace veskar::seed
