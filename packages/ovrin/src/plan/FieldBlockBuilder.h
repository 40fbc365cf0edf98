#pragma once

#include <ovrin/Template.h>

#include "plan/JsonRead.h"

namespace ovrin::plan {

/// The block object with its field type's keys and the template defaults filled in.
Json prefillBlock(const Json& block, const Json& templateEmptyValue, const Json& templateBubbleDimensions);

/// Builds a block in its form (rectangle, position or grid) from a pre-filled object.
FieldBlock buildFieldBlock(const std::string& name, const Json& block);

/// Refuses a block that reaches or passes the page's last column or row, or starts before the page.
void checkBlockBounds(const FieldBlock& block, const std::array<int, 2>& pageDimensions);

} // namespace ovrin::plan
