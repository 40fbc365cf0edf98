#pragma once

#include "TextBlock.h"

#include <memory>
#include <string>
#include <vector>

namespace plenko {
class FieldCollector;
}

namespace plenko::detail {

struct PaintContext
{
    cairo_t* cr = nullptr;
    int pageNumber = 1;                  ///< page being painted, from 1
    FieldCollector* collector = nullptr; ///< outlives the painting of the document
};

/// A laid-out box of the form, sizes in points. Elements are measured when they are built: the
/// content width of the form is constant.
class Element
{
public:
    virtual ~Element() = default;
    [[nodiscard]] virtual double width() const = 0;
    [[nodiscard]] virtual double height() const = 0;
    /// Paints with the element's top-left corner at (x, y) in the current user space.
    virtual void paint(PaintContext& context, double x, double y) const = 0;
};

using ElementPtr = std::unique_ptr<Element>;

class TextElement : public Element
{
public:
    explicit TextElement(TextBlock block)
        : m_block(std::move(block))
    {
    }
    double width() const override { return m_block.width(); }
    double height() const override { return m_block.height(); }
    void paint(PaintContext& context, double x, double y) const override { m_block.paint(context.cr, x, y); }

private:
    TextBlock m_block;
};

/// A black frame whose whole stroke lies inside the box: the box's edges are the frame's outer
/// edges. Every frame of the form follows this rule, so a recorded box is the frame's outside.
class FrameBox : public Element
{
public:
    enum class Shape { rectangle, circle };
    FrameBox(double width, double height, double frame, Shape shape)
        : m_width(width)
        , m_height(height)
        , m_frame(frame)
        , m_shape(shape)
    {
    }
    double width() const override { return m_width; }
    double height() const override { return m_height; }
    void paint(PaintContext& context, double x, double y) const override;

private:
    double m_width, m_height, m_frame;
    Shape m_shape;
};

class FilledRect : public Element
{
public:
    FilledRect(double width, double height, Rgb color)
        : m_width(width)
        , m_height(height)
        , m_color(color)
    {
    }
    double width() const override { return m_width; }
    double height() const override { return m_height; }
    void paint(PaintContext& context, double x, double y) const override;

private:
    double m_width, m_height;
    Rgb m_color;
};

/// Paints its child, then records where the child's box landed on the page, mapped through the
/// current transformation: the manifest holds fields where they were actually drawn.
class RecordedBox : public Element
{
public:
    RecordedBox(ElementPtr child, std::string uid)
        : m_child(std::move(child))
        , m_uid(std::move(uid))
    {
    }
    double width() const override { return m_child->width(); }
    double height() const override { return m_child->height(); }
    void paint(PaintContext& context, double x, double y) const override;

private:
    ElementPtr m_child;
    std::string m_uid;
};

/// Children at fixed offsets inside a box of the given size.
class Group : public Element
{
public:
    Group(double width, double height)
        : m_width(width)
        , m_height(height)
    {
    }
    void add(ElementPtr child, double dx, double dy);
    double width() const override { return m_width; }
    double height() const override { return m_height; }
    void setSize(double width, double height)
    {
        m_width = width;
        m_height = height;
    }
    void paint(PaintContext& context, double x, double y) const override;

private:
    struct Child
    {
        ElementPtr element;
        double dx, dy;
    };
    std::vector<Child> m_children;
    double m_width, m_height;
};

/// One question: a column of parts (title, option rows, wrapped option lines, rating row, text
/// box). Up to the threshold it is kept on one page; once laid out taller, it may be split
/// between its parts, and that decision stays.
class QuestionBlock : public Element
{
public:
    struct Part
    {
        ElementPtr element;
        double gapBefore; ///< dropped when the part starts a page
    };

    QuestionBlock(std::vector<Part> parts, double threshold);
    double width() const override { return m_width; }
    double height() const override { return m_height; }
    void paint(PaintContext& context, double x, double y) const override;

    [[nodiscard]] bool canSplit() const { return m_allowSpanning && m_parts.size() > 1; }
    [[nodiscard]] const std::vector<Part>& parts() const { return m_parts; }

private:
    std::vector<Part> m_parts;
    double m_width = 0, m_height = 0;
    bool m_allowSpanning = false;
};

} // namespace plenko::detail
