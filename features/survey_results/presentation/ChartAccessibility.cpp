/*
 * Presents a painted chart to assistive technology as one chart element with a child for each data
 * row. Qt asks the factory for an interface to an object; it answers for an AnswerChartView and
 * passes on other objects. The chart element creates child entries on demand, registers them in
 * Qt's accessibility cache and removes them when it is destroyed. An entry stores just the view
 * and a row index, and reads its label from the view when asked, so new rows change the announced
 * text without rebuilding entries.
 */
#include "features/survey_results/presentation/ChartAccessibility.h"

#include "features/survey_results/presentation/ChartViews.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

#include <mutex>

namespace veskar::results {

namespace {

/// One bar, slice or row of a chart: a named, read-only element inside the chart's rectangle.
class ChartEntryAccessible final : public QAccessibleInterface
{
public:
    ChartEntryAccessible(AnswerChartView* view, int index)
        : m_view(view)
        , m_index(index)
    {
    }

    // Entries outlive the rows they were made for. If five rows shrink to three, entries 3 and 4
    // stay registered but turn invalid, and become valid again when the rows grow back.
    bool isValid() const override { return m_view != nullptr && m_index < int(m_view->rows().size()); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view != nullptr ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text type) const override
    {
        if (type != QAccessible::Name || !isValid())
            return {};
        const QStringList labels = m_view->accessibleLabels();
        return m_index < labels.size() ? labels[m_index] : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (m_view == nullptr)
            return {};
        return QRect(m_view->mapToGlobal(QPoint(0, 0)), m_view->size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.readOnly = true;
        state.invisible = m_view == nullptr || !m_view->isVisible();
        return state;
    }

private:
    // Clears itself when the view is destroyed, which is what the null checks above rely on.
    QPointer<AnswerChartView> m_view;
    int m_index;
};

class ChartAccessible final : public QAccessibleWidget
{
public:
    explicit ChartAccessible(AnswerChartView* view)
        : QAccessibleWidget(view, QAccessible::Chart)
    {
    }

    AnswerChartView* view() const { return static_cast<AnswerChartView*>(widget()); }
    int childCount() const override { return int(view()->rows().size()); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Entries live in the accessibility cache once made; they follow the rows by index.
        while (m_entries.size() <= index) {
            // Fills the list without holes so that list position equals row index: a first request
            // for child 2 creates entries 0, 1 and 2.
            auto* entry = new ChartEntryAccessible(view(), int(m_entries.size()));
            m_entries.append(QAccessible::registerAccessibleInterface(entry));
        }
        return QAccessible::accessibleInterface(m_entries[index]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Compares through the cache ids. An entry that child() has not created yet cannot be
        // found and gives -1.
        for (int i = 0; i < m_entries.size(); ++i) {
            if (QAccessible::accessibleInterface(m_entries[i]) == child)
                return i;
        }
        return -1;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text type) const override
    {
        // A name set on the view wins; these texts stand in just when it is empty.
        if (type == QAccessible::Name && view()->accessibleName().isEmpty())
            return view()->rows().isEmpty() ? QStringLiteral("Brak danych do wyświetlenia") : QStringLiteral("Wykres");
        return QAccessibleWidget::text(type);
    }
    ~ChartAccessible() override
    {
        // The cache owns registered interfaces, so they must be removed through it by id rather
        // than deleted directly.
        for (QAccessible::Id id : std::as_const(m_entries))
            QAccessible::deleteAccessibleInterface(id);
    }

private:
    mutable QList<QAccessible::Id> m_entries;
};

QAccessibleInterface* chartFactory(const QString&, QObject* object)
{
    if (auto* view = qobject_cast<AnswerChartView*>(object))
        return new ChartAccessible(view);
    // Null tells Qt to try the other installed factories.
    return nullptr;
}

} // namespace

void installChartAccessibility()
{
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(chartFactory); });
}

} // namespace veskar::results
