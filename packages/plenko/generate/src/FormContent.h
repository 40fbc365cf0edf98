#pragma once

#include "Elements.h"

#include "plenko/FormModel.h"
#include "plenko/Manifest.h"

#include <vector>

namespace plenko::detail {

/// Text styles of the form (points).
struct FormStyles
{
    TextStyle body{Face::regular, 10, rgb(0x000000)};
    TextStyle surveyTitle{Face::bold, 16, rgb(0x000000)};
    TextStyle questionTitle{Face::bold, 11, rgb(0x000000)};
    TextStyle header{Face::regular, 9, rgb(0x757575)};
    TextStyle footer{Face::regular, 8, rgb(0x757575)};
    TextStyle ratingNumber{Face::regular, 7, rgb(0x000000)};
    TextStyle placeholderMark{Face::bold, 18, rgb(0x616161)};
    TextStyle placeholderText{Face::regular, 7, rgb(0x616161)};
};

struct FlowItem
{
    ElementPtr element;
    double spaceAfter = 0; ///< dropped when it does not fit at the bottom of a page
};

/// Title, description, rule and one block per question, in content-area coordinates.
[[nodiscard]] std::vector<FlowItem> buildContent(const PrivateFonts& fonts, const FormStyles& styles,
                                                 const KvSurvey& survey, const std::vector<FieldSpec>& planned);

struct PlacedElement
{
    const Element* element;
    double y; ///< from the top of the content area
};
using PageContent = std::vector<PlacedElement>;

/// Places the content top to bottom over as many pages as it needs; always at least one page.
/// Throws BuildError for a part taller than a page.
[[nodiscard]] std::vector<PageContent> paginate(const std::vector<FlowItem>& items, double availableHeight);

} // namespace plenko::detail
