#pragma once

// A filled page stored the way scanning stores it, without the engine (see StorePageCommand.cpp).

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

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
    /// Local wall-clock time of `date` (what scanning stores); midnight when none. Needs `date`.
    std::optional<QTime> time;
    /// Numbers of the page's closed questions read without certainty: all their fields are stored null.
    QList<int> uncertainQuestions;
    /// Labels put on every open answer of the page as a user assigns them; a missing label is made.
    QStringList tags;
    /// The linked-pages copy the page was printed for (the copy uid of its QR code); empty for none.
    QString copyUid;
};

struct StoredPage
{
    QString uid;
    QString filePath;
};

/// The saved page, or none when that save request was stored before. Throws SeedError.
std::optional<StoredPage> storeFilledPage(const std::shared_ptr<backend::BackendClient>& client,
                                          const PageToStore& page);

/// The uid of the signed-in account's label of that name, made when missing. Throws SeedError.
QString ensureTag(const std::shared_ptr<backend::BackendClient>& client, const QString& name);

} // namespace veskar::seed
