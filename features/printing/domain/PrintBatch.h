#pragma once

#include <QList>
#include <QString>

namespace veskar::printing {

/// One printed copy of a linked-pages survey: its uid is printed as "cId" on every page.
struct SurveyCopy
{
    QString uid;
    int copyIndex = 0; ///< position in the batch, from 0

    bool operator==(const SurveyCopy&) const = default;
};

/// A batch as the backend issued it: the copies in copy order, copy i with copyIndex i, uids distinct.
struct PrintBatch
{
    QString uid;
    QString templateShortUid;
    QList<SurveyCopy> copies;

    bool operator==(const PrintBatch&) const = default;
};

} // namespace veskar::printing
