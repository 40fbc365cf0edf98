/*
 * Draws icons as vector outlines taken from the icon font. A name is looked up in kGlyphs for its
 * code point, GlyphCache turns that into an outline in a unit square, and paintIcon scales the
 * outline to the target box and fills it. The pixmap, QIcon and widget routes all end in
 * paintIcon, so they share its handling of unknown names and empty boxes. The font is loaded when
 * the cache is first used, and outlines stay cached until the program ends.
 */
#include "shared/icons/MaterialIcons.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>

#include <algorithm>
#include <optional>

namespace veskar::icons {

namespace {

struct Glyph
{
    const char* name;
    // Must not be 0, which codepoint returns for a name it does not know.
    char32_t codepoint;
};

// The glyphs the program draws, with the code points the font's own list gives them. A name is
// added here when a screen first needs it; a test checks every row against the installed font.
constexpr Glyph kGlyphs[] = {
    {"account_tree", 0xE97A},
    {"add", 0xE145},
    {"add_circle_outline", 0xE148},
    {"arrow_back", 0xE5C4},
    {"arrow_downward", 0xE5DB},
    {"arrow_forward", 0xE5C8},
    {"arrow_upward", 0xE5D8},
    {"assignment", 0xE85D},
    {"bar_chart", 0xE26B},
    {"broken_image", 0xE3AD},
    {"calendar_today", 0xE935},
    {"cancel", 0xE5C9},
    {"check", 0xE5CA},
    {"check_circle", 0xE86C},
    {"checklist", 0xE6B1},
    {"chevron_left", 0xE5CB},
    {"chevron_right", 0xE5CC},
    {"circle", 0xEF4A},
    {"close", 0xE5CD},
    {"construction", 0xEA3C},
    {"content_copy", 0xE14D},
    {"dashboard", 0xE871},
    {"date_range", 0xE916},
    {"delete", 0xE872},
    {"delete_outline", 0xE92E},
    {"description", 0xE873},
    {"document_scanner", 0xE5FA},
    {"domain", 0xE7EE},
    {"done_all", 0xE877},
    {"donut_large", 0xE917},
    {"download", 0xF090},
    {"drafts", 0xE151},
    {"edit_note", 0xE745},
    {"error", 0xE000},
    {"error_outline", 0xE001},
    {"expand_less", 0xE5CE},
    {"expand_more", 0xE5CF},
    {"explore_off", 0xE9A8},
    {"fit_screen", 0xEA10},
    {"folder_open", 0xE2C8},
    {"grid_view", 0xE9B0},
    {"hourglass_empty", 0xE88B},
    {"image", 0xE3F4},
    {"image_not_supported", 0xF116},
    {"inbox", 0xE156},
    {"info", 0xE88E},
    {"info_outline", 0xE88F},
    {"insert_drive_file", 0xE24D},
    {"label", 0xE892},
    {"layers", 0xE53B},
    {"layers_clear", 0xE53C},
    {"list", 0xE896},
    {"local_hospital", 0xE548},
    {"lock", 0xE897},
    {"logout", 0xE9BA},
    {"more_vert", 0xE5D4},
    {"open_in_full", 0xF1CE},
    {"person", 0xE7FD},
    {"picture_as_pdf", 0xE415},
    {"pie_chart", 0xE6C4},
    {"print", 0xE8AD},
    {"priority_high", 0xE645},
    {"refresh", 0xE5D5},
    {"remove", 0xE15B},
    {"restart_alt", 0xF053},
    {"save", 0xE161},
    {"scanner", 0xE329},
    {"schedule", 0xE8B5},
    {"search", 0xE8B6},
    {"search_off", 0xEA76},
    {"settings", 0xE8B8},
    {"shield", 0xE9E0},
    {"sync", 0xE627},
    {"system_update", 0xE62A},
    {"table_chart", 0xE265},
    {"tag", 0xE9EF},
    {"timer", 0xE425},
    {"today", 0xE8DF},
    {"undo", 0xE166},
    {"upload", 0xF09B},
    {"view_agenda", 0xE8E9},
    {"view_column", 0xE8EC},
    {"visibility", 0xE8F4},
    {"visibility_off", 0xE8F5},
    {"warning", 0xE002},
    {"zoom_in", 0xE8FF},
    {"zoom_out", 0xE900},
};

// Glyph outlines are taken once at this size and scaled to every box: one outline per glyph.
constexpr qreal kReferenceSize = 96;

// Font and error text are set once in the constructor, and a failed load is not tried again. After
// that only m_outlines grows, under the mutex.
class GlyphCache
{
public:
    // The static is built on the first call, and C++ constructs it once even if several threads
    // arrive together.
    static GlyphCache& instance()
    {
        static GlyphCache cache;
        return cache;
    }

    // Needs no lock, because the text does not change after construction.
    const QString& error() const { return m_error; }

    // The outline in em units: the glyph's em box is (0, 0) to (1, 1).
    std::optional<QPainterPath> outline(char32_t code)
    {
        // Held for the whole call, since lookup, font access and insertion belong together.
        QMutexLocker lock(&m_mutex);
        if (!m_error.isEmpty())
            return std::nullopt;
        if (const auto it = m_outlines.constFind(code); it != m_outlines.constEnd())
            return *it;
        const QList<quint32> indexes = m_font.glyphIndexesForString(QString::fromUcs4(&code, 1));
        // Index 0 is a font's missing-glyph slot, so it counts as not found. Such a result is not
        // cached and the lookup runs again next time.
        if (indexes.size() != 1 || indexes.front() == 0)
            return std::nullopt;
        QPainterPath path = m_font.pathForGlyph(indexes.front());
        const QList<QPointF> advances = m_font.advancesForGlyphIndexes(indexes);
        // Without a positive advance the reference size stands in, so the division below does not
        // meet zero.
        const qreal width = advances.isEmpty() || advances.front().x() <= 0 ? kReferenceSize : advances.front().x();
        const qreal height = m_font.ascent() + m_font.descent();
        // Qt applies the transform added last to the points first: the outline moves down by the
        // ascent, then shrinks. Glyph outlines have their baseline at y 0 and rise to negative y.
        // With an ascent of 96 and a descent of 0, y -96 becomes 0 and y 0 becomes 96, which
        // scales to 1.
        QTransform toEm;
        toEm.scale(1 / width, 1 / height);
        toEm.translate(0, m_font.ascent());
        path = toEm.map(path);
        m_outlines.insert(code, path);
        return path;
    }

private:
    GlyphCache()
    {
        QFile file(iconFontPath());
        if (!file.open(QIODevice::ReadOnly)) {
            m_error = QStringLiteral("The icon font %1 is missing: install the Debian package "
                                     "fonts-material-design-icons-iconfont (scripts/setup does).")
                          .arg(iconFontPath());
            return;
        }
        // Loaded at the reference size, so advances, ascent and outlines all come in the same
        // units.
        m_font = QRawFont(file.readAll(), kReferenceSize);
        if (!m_font.isValid())
            m_error = QStringLiteral("The icon font %1 could not be read.").arg(iconFontPath());
    }

    QMutex m_mutex;
    QRawFont m_font;
    QString m_error;
    QHash<char32_t, QPainterPath> m_outlines;
};

// qApp is null while no application object exists; the ratio is then 1.
qreal applicationPixelRatio()
{
    return qApp ? qApp->devicePixelRatio() : 1.0;
}

// Draws the glyph afresh for every size and mode the toolkit asks for, so icons stay sharp on
// any screen; disabled icons take the muted alpha the theme uses for disabled text.
class GlyphIconEngine : public QIconEngine
{
public:
    GlyphIconEngine(QString name, QColor colour)
        : m_name(std::move(name))
        , m_colour(std::move(colour))
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor colour = m_colour;
        // Multiplies the alpha instead of replacing it, so a colour at 0.5 fades to 0.19. The
        // other modes are drawn alike.
        if (mode == QIcon::Disabled)
            colour.setAlphaF(colour.alphaF() * 0.38);
        paintIcon(*painter, m_name, QRectF(rect), colour);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    // Paints at the full pixel count: a size of 16 by 16 at scale 2 gives a pixmap of 32 by 32
    // pixels that shows as 16 by 16.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        QPixmap pixmap(size * scale);
        pixmap.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the pixmap is changed and returned.
            QPainter painter(&pixmap);
            paint(&painter, QRect(QPoint(0, 0), size * scale), mode, state);
        }
        // Set after painting, because a painter opened on a pixmap with a ratio scales its
        // coordinates, and the rectangle above is already scaled.
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }

    // The new engine belongs to the caller, as QIcon expects when it copies an icon's data.
    QIconEngine* clone() const override { return new GlyphIconEngine(m_name, m_colour); }
    QString key() const override { return QStringLiteral("veskar-glyph"); }

private:
    QString m_name;
    QColor m_colour;
};

} // namespace

QString iconFontPath()
{
    return QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");
}

QString iconFontError()
{
    return GlyphCache::instance().error();
}

// Walks the table from the start and compares names exactly, including case.
char32_t codepoint(QStringView name)
{
    const auto it = std::find_if(std::begin(kGlyphs), std::end(kGlyphs),
                                 [name](const Glyph& glyph) { return name == QLatin1String(glyph.name); });
    return it == std::end(kGlyphs) ? 0 : it->codepoint;
}

QStringList glyphNames()
{
    QStringList names;
    for (const Glyph& glyph : kGlyphs)
        names << QString::fromLatin1(glyph.name);
    return names;
}

// Only an unknown name is logged. An empty box returns before the font is touched, and a glyph the
// cache cannot give is skipped silently, so callers that need the reason ask iconFontError.
void paintIcon(QPainter& painter, QStringView name, const QRectF& box, const QColor& colour)
{
    const char32_t code = codepoint(name);
    if (code == 0) {
        qWarning("No icon glyph is named %s", qUtf8Printable(name.toString()));
        return;
    }
    if (box.isEmpty())
        return;
    const std::optional<QPainterPath> outline = GlyphCache::instance().outline(code);
    if (!outline)
        return;
    const qreal side = std::min(box.width(), box.height());
    QTransform place;
    // The outline is scaled first and then moved. A box of 48 by 24 at the origin gives a side of
    // 24, drawn from x 12 and y 0.
    place.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    place.scale(side, side);
    // Keeps the antialiasing hint from staying on the caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(place.map(*outline), colour);
    painter.restore();
}

// A size of 16 at a ratio of 1.5 allocates 24 by 24 pixels, paints them in full and then records
// the ratio.
QPixmap iconPixmap(QStringView name, int size, const QColor& colour)
{
    const qreal ratio = applicationPixelRatio();
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        paintIcon(painter, name, QRectF(0, 0, size * ratio, size * ratio), colour);
    }
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QIcon icon(QStringView name, const QColor& colour)
{
    // QIcon takes ownership of the engine. The name is copied into it because the view's text may
    // be gone when the icon is painted.
    return QIcon(new GlyphIconEngine(name.toString(), colour));
}

// The fixed size keeps layouts from stretching the widget, so its glyph keeps the requested size.
IconView::IconView(QString name, int size, QColor colour, QWidget* parent)
    : QWidget(parent)
    , m_name(std::move(name))
    , m_size(size)
    , m_colour(std::move(colour))
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

// An unchanged name causes no repaint. An unknown one is accepted here and only noticed when
// painting.
void IconView::setGlyph(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    update();
}

void IconView::setColor(const QColor& colour)
{
    if (colour == m_colour)
        return;
    m_colour = colour;
    update();
}

QSize IconView::sizeHint() const
{
    return {m_size, m_size};
}

void IconView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintIcon(painter, m_name, QRectF(rect()), m_colour);
}

} // namespace veskar::icons
