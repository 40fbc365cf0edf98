/*
 * Paints the form's boxes with cairo, in points, from a top-left corner that the caller passes in.
 * Containers add offsets and hand the paint call down to their children, with the PaintContext
 * shared along the way. RecordedBox also reports its final place to the context's collector, so
 * field positions exist only after painting.
 */
#include "Elements.h"

#include "plenko/KaviraLayout.h"
#include "plenko/Manifest.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace plenko::detail {

void FrameBox::paint(PaintContext& context, double x, double y) const
{
    cairo_t* cr = context.cr;
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, m_frame);
    // The stroke straddles its path, so the path is inset by half the frame: a box 10 wide with
    // frame 1 has its path from 0.5 to 9.5 and ink from 0 to 10.
    const double half = m_frame / 2;
    if (m_shape == Shape::circle) {
        const double radius = std::min(m_width, m_height) / 2 - half;
        // Without a new sub-path, cairo_arc would draw a line from any current point to the start
        // of the circle.
        cairo_new_sub_path(cr);
        cairo_arc(cr, x + m_width / 2, y + m_height / 2, radius, 0, 2 * M_PI);
    } else {
        cairo_rectangle(cr, x + half, y + half, m_width - m_frame, m_height - m_frame);
    }
    cairo_stroke(cr);
    cairo_restore(cr);
}

void FilledRect::paint(PaintContext& context, double x, double y) const
{
    cairo_save(context.cr);
    cairo_set_source_rgb(context.cr, m_color.r, m_color.g, m_color.b);
    cairo_rectangle(context.cr, x, y, m_width, m_height);
    cairo_fill(context.cr);
    cairo_restore(context.cr);
}

void RecordedBox::paint(PaintContext& context, double x, double y) const
{
    m_child->paint(context, x, y);
    // Device space of the PDF surface is in points with the origin at the top-left corner, so
    // the top edge is the smallest mapped y.
    std::array<std::array<double, 2>, 4> corners{
        {{x, y}, {x + width(), y}, {x, y + height()}, {x + width(), y + height()}}};
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    // The mapping overwrites the corners in place. Taking the extremes of all four keeps the box
    // right when the transformation flips or rotates.
    for (auto& [cx, cy] : corners) {
        cairo_user_to_device(context.cr, &cx, &cy);
        minX = std::min(minX, cx);
        maxX = std::max(maxX, cx);
        minY = std::min(minY, cy);
        maxY = std::max(maxY, cy);
    }
    const double k = layout::pointsPerMm;
    context.collector->record(m_uid, context.pageNumber,
                              RectMm::fromLTWH(minX / k, minY / k, (maxX - minX) / k, (maxY - minY) / k));
}

// Takes ownership but does not grow the group; its size comes from the constructor or setSize.
void Group::add(ElementPtr child, double dx, double dy)
{
    m_children.push_back({std::move(child), dx, dy});
}

void Group::paint(PaintContext& context, double x, double y) const
{
    for (const Child& child : m_children)
        child.element->paint(context, x + child.dx, y + child.dy);
}

QuestionBlock::QuestionBlock(std::vector<Part> parts, double threshold)
    : m_parts(std::move(parts))
{
    for (const Part& part : m_parts) {
        m_width = std::max(m_width, part.element->width());
        m_height += part.gapBefore + part.element->height();
    }
    // A block exactly at the threshold still stays whole.
    if (m_height > threshold)
        m_allowSpanning = true;
}

void QuestionBlock::paint(PaintContext& context, double x, double y) const
{
    // Adds the gaps just as the constructor summed them, so the painted column matches height().
    for (const Part& part : m_parts) {
        y += part.gapBefore;
        part.element->paint(context, x, y);
        y += part.element->height();
    }
}

} // namespace plenko::detail
