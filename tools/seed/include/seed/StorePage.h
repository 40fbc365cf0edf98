#pragma once

// A filled page stored the way scanning stores it, without the engine (see StorePageCommand.cpp).

#include <QDate>
#include <QString>

#include <memory>
#include <optional>

namespace veskar::backend {
class BackendClient;
}

namespace veskar::seed {

struct PageToStore
{
    QString templateShortUid;
    QString unit;
    int pageIndex = 0;
    std::optional<QDate> date;
    int pattern = 0;        ///< which answer of each closed question gets the cross
    QString saveRequestUid; ///< a fixed uid makes reruns skip the page
};

/// "<page uid> <file path>" of the saved page, or none when that save request was stored before.
/// Throws SeedError.
std::optional<QString> storeFilledPage(const std::shared_ptr<backend::BackendClient>& client, const PageToStore& page);

} // namespace veskar::seed
