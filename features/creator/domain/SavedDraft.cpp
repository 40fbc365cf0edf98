/*
 * Checks draft uids by pattern; \z, unlike $, also rejects a trailing newline, and the UUID's
 * version digit is not looked at.
 */
#include "features/creator/domain/SavedDraft.h"

#include <QRegularExpression>

namespace veskar::creator {

bool isCanonicalDraftUid(const QString& uid)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(\A[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\z)"));
    return pattern.match(uid).hasMatch();
}

} // namespace veskar::creator
