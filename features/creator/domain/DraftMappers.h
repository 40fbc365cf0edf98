#pragma once

#include "features/creator/domain/CreationPanelState.h"
#include "features/creator/domain/SavedDraft.h"

namespace veskar::creator {

namespace CreationPanelStateToDraftMapper {
SavedDraft toSavedDraft(const CreationPanelState& state, const QString& name, const QString& uid,
                        const LocalTimestamp& savedAt);
}
namespace SavedDraftToStateMapper {
/// draftUid and lastSavedAt from the draft; no active question; messages hidden; no save failure.
CreationPanelState toCreationPanelState(const SavedDraft& draft);
} // namespace SavedDraftToStateMapper

} // namespace veskar::creator
