/*
 * Builds the form's content from a survey and spreads it over pages. buildContent uses Builder to
 * make measured elements, wrapping answer boxes in RecordedBox with the next planned uid, and
 * returns them as FlowItems. paginate then walks these items and assigns pages and vertical
 * offsets without painting. Its result points into the items, which must therefore outlive the
 * pages.
 */
#include "FormContent.h"

#include "plenko/Errors.h"
#include "plenko/KaviraLayout.h"

#include <algorithm>

namespace plenko::detail {
namespace {

using layout::mm;

constexpr double kEpsilon = 1e-6; // points; keeps exact fits from spilling over on rounding

struct Builder
{
    const PrivateFonts& fonts;
    const FormStyles& styles;
    // Moves on by one for each recorded box and is not checked against the end, so the plan must
    // hold at least as many fields as boxes are built, in the same order.
    std::vector<FieldSpec>::const_iterator nextField;

    std::unique_ptr<TextElement> richText(std::string_view text, const TextStyle& style,
                                          std::optional<double> maxWidth) const
    {
        TextBlock block(fonts, formatMarkup(text, style));
        // The width has to be set here, because TextElement gives no way to change its block and
        // callers read the size straight away.
        block.setMaxWidth(maxWidth);
        return std::make_unique<TextElement>(std::move(block));
    }

    ElementPtr recorded(ElementPtr child)
    {
        // The uid is bound when the box is built, so the order of building, not of painting,
        // decides which field gets it.
        return std::make_unique<RecordedBox>(std::move(child), (nextField++)->uid);
    }

    ElementPtr glyph(KvQuestionType type)
    {
        const auto shape = type == KvQuestionType::radio ? FrameBox::Shape::circle : FrameBox::Shape::rectangle;
        return recorded(std::make_unique<FrameBox>(mm(layout::glyphSize), mm(layout::glyphSize), mm(layout::frameWidth),
                                                   shape));
    }

    ElementPtr optionCell(KvQuestionType type, const KvOption& option, double labelWidth)
    {
        auto label = richText(option.label.value_or(""), styles.body, labelWidth);
        const double labelX = mm(layout::glyphSize + layout::glyphToLabel);
        // The label's size must be read before the label is moved into the cell. The taller of
        // glyph and label sets the height, and both start at the top.
        auto cell = std::make_unique<Group>(labelX + label->width(), std::max(mm(layout::glyphSize), label->height()));
        cell->add(glyph(type), 0, 0);
        cell->add(std::move(label), labelX, 0);
        return cell;
    }

    void verticalOptions(const KvQuestion& question, std::vector<QuestionBlock::Part>& parts)
    {
        const double labelWidth = mm(layout::contentWidth - layout::glyphSize - layout::glyphToLabel);
        for (std::size_t i = 0; i < question.options.size(); ++i) {
            auto row = optionCell(question.type, question.options[i], labelWidth);
            // Each option is a part of its own, which lets a tall question break between options.
            parts.push_back({std::move(row), mm(i == 0 ? layout::questionTitleGap : layout::optionRowGap)});
        }
    }

    // Fills lines greedily from left to right and adds each finished line as one part, so a page
    // break can fall between lines but not inside one. Uids are taken as cells are built, so
    // wrapping does not change their order.
    void horizontalOptions(const KvQuestion& question, std::vector<QuestionBlock::Part>& parts)
    {
        std::unique_ptr<Group> line;
        double x = 0;
        auto flush = [&] {
            if (line)
                parts.push_back({std::move(line),
                                 mm(parts.size() == 1 ? layout::questionTitleGap : layout::optionRowGap)});
        };
        for (const KvOption& option : question.options) {
            auto cell = optionCell(question.type, option, mm(layout::optionLabelMaxWidth));
            // With a content width of 100, a gap of 5 and x at 60, a cell of 35 still fits and one
            // of 36 starts a new line. The check needs an existing line, so an overwide cell gets
            // a line to itself instead of leaving an empty one.
            if (line && x + mm(layout::optionCellGap) + cell->width() > mm(layout::contentWidth) + kEpsilon) {
                flush();
                line.reset();
            }
            if (!line) {
                line = std::make_unique<Group>(0, 0);
                // Starting one gap to the left cancels the gap added below, which puts the first
                // cell at 0.
                x = -mm(layout::optionCellGap);
            }
            x += mm(layout::optionCellGap);
            // Both sizes are needed after the cell has been moved into the line, so they are read
            // first.
            const double cellWidth = cell->width(), cellHeight = cell->height();
            line->add(std::move(cell), x, 0);
            x += cellWidth;
            line->setSize(x, std::max(line->height(), cellHeight));
        }
        flush();
    }

    ElementPtr ratingRow()
    {
        std::vector<std::unique_ptr<TextElement>> numbers;
        double columnWidth = mm(layout::ratingBoxSize), numberHeight = 0;
        for (int value = 1; value <= 5; ++value) {
            numbers.push_back(richText(std::to_string(value), styles.ratingNumber, std::nullopt));
            // The numbers are measured before anything is placed, because the five columns share
            // the width of the widest number or of the box, whichever is larger.
            columnWidth = std::max(columnWidth, numbers.back()->width());
            numberHeight = std::max(numberHeight, numbers.back()->height());
        }
        const double box = mm(layout::ratingBoxSize), gap = mm(layout::ratingBoxGap);
        auto row = std::make_unique<Group>(5 * columnWidth + 4 * gap, box + mm(layout::ratingNumberGap) + numberHeight);
        for (int i = 0; i < 5; ++i) {
            const double x = i * (columnWidth + gap);
            // Boxes are recorded from left to right, so values 1 to 5 take the next five uids in
            // that order. In a column of 12, a box of 10 is shifted by 1 to sit in the middle.
            row->add(recorded(std::make_unique<FrameBox>(box, box, mm(layout::frameWidth), FrameBox::Shape::rectangle)),
                     x + (columnWidth - box) / 2, 0);
            const double numberWidth = numbers[static_cast<std::size_t>(i)]->width();
            row->add(std::move(numbers[static_cast<std::size_t>(i)]), x + (columnWidth - numberWidth) / 2,
                     box + mm(layout::ratingNumberGap));
        }
        return row;
    }

    ElementPtr questionBlock(const KvQuestion& question)
    {
        std::vector<QuestionBlock::Part> parts;
        // The title must be the first part: horizontalOptions and the check for missing options
        // both count on it being there.
        parts.push_back({richText(question.title, styles.questionTitle, mm(layout::contentWidth)), 0});
        switch (question.type) {
        case KvQuestionType::radio:
        case KvQuestionType::checkbox:
            if (question.optionsLayout == KvOptionsLayout::horizontal)
                horizontalOptions(question, parts);
            else
                verticalOptions(question, parts);
            break;
        case KvQuestionType::textShort:
        case KvQuestionType::textLong: {
            const double height =
                question.type == KvQuestionType::textShort ? layout::textShortHeight : layout::textLongHeight;
            auto box = std::make_unique<FrameBox>(mm(layout::textBoxWidth), mm(height), mm(layout::frameWidth),
                                                  FrameBox::Shape::rectangle);
            parts.push_back({recorded(std::move(box)), mm(layout::questionTitleGap)});
            break;
        }
        case KvQuestionType::rating:
            parts.push_back({ratingRow(), mm(layout::questionTitleGap)});
            break;
        }
        if (parts.size() == 1) {
            // A choice question without options still keeps the space under its title.
            auto title = std::move(parts.front().element);
            auto padded = std::make_unique<Group>(title->width(), title->height() + mm(layout::questionTitleGap));
            padded->add(std::move(title), 0, 0);
            parts.front().element = std::move(padded);
        }
        return std::make_unique<QuestionBlock>(std::move(parts), mm(layout::keepTogetherMaxHeight));
    }
};

} // namespace

std::vector<FlowItem> buildContent(const PrivateFonts& fonts, const FormStyles& styles, const KvSurvey& survey,
                                   const std::vector<FieldSpec>& planned)
{
    Builder builder{fonts, styles, planned.begin()};
    const double width = mm(layout::contentWidth);
    std::vector<FlowItem> items;
    items.push_back({builder.richText(survey.title, styles.surveyTitle, width)});
    if (!survey.description.empty()) {
        auto description = builder.richText(survey.description, styles.body, width);
        // The gap is part of the element's own height, so unlike a part's gapBefore it stays even
        // at the top of a page.
        auto padded = std::make_unique<Group>(width, mm(layout::descriptionGap) + description->height());
        padded->add(std::move(description), 0, mm(layout::descriptionGap));
        items.push_back({std::move(padded)});
    }
    auto rule = std::make_unique<Group>(width, mm(2 * layout::ruleGap) + layout::rulePoints);
    rule->add(std::make_unique<FilledRect>(width, layout::rulePoints, rgb(0xBDBDBD)), 0, mm(layout::ruleGap));
    items.push_back({std::move(rule)});
    // The questions must come in the order in which the fields were planned, since the builder
    // hands out uids one after another.
    for (const KvQuestion& question : survey.questions)
        items.push_back({builder.questionBlock(question), mm(layout::questionGap)});
    return items;
}

std::vector<PageContent> paginate(const std::vector<FlowItem>& items, double availableHeight)
{
    std::vector<PageContent> pages(1);
    double y = 0;
    auto place = [&](const Element& element, double gapBefore) {
        const double height = element.height();
        // Checked before any page break, because a fresh page would not make room either.
        if (height > availableHeight + kEpsilon)
            throw BuildError("Element o wysokości " + formatNumber(height / layout::pointsPerMm)
                             + " mm nie mieści się na stronie.");
        // With 700 available, y at 650 and a gap of 10, a height of 40 ends at 700 and stays; 41
        // goes to the next page at y = 0, without the gap. An empty page is never left behind.
        if (!pages.back().empty() && y + gapBefore + height > availableHeight + kEpsilon) {
            pages.emplace_back();
            y = 0;
        }
        if (!pages.back().empty())
            y += gapBefore;
        pages.back().push_back({&element, y});
        y += height;
    };
    for (const FlowItem& item : items) {
        const auto* block = dynamic_cast<const QuestionBlock*>(item.element.get());
        // A splittable block is placed part by part, so it begins on the current page and breaks
        // where needed. Other items are placed whole and move to the next page if they do not fit.
        if (block && block->canSplit()) {
            for (const QuestionBlock::Part& part : block->parts())
                place(*part.element, part.gapBefore);
        } else {
            place(*item.element, 0);
        }
        // Not checked against the page height: if this runs past the bottom, the next element
        // opens a new page and y starts again at 0.
        y += item.spaceAfter;
    }
    return pages;
}

} // namespace plenko::detail
