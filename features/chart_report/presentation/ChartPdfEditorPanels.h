#pragma once

// Pieces of the chart report editor's panels: the settings panel's density, the type rows'
// vocabulary and the zoomable page preview.

#include "features/chart_report/presentation/ChartPdfEditorModel.h"
#include "features/chart_report/presentation/ChartPdfSelectedPreviews.h"

#include <QComboBox>
#include <QPushButton>
#include <QTransform>
#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;
class QDialog;
class QLabel;
class QToolButton;

namespace plenko {
class MarkupText;
}

namespace veskar::icons {
class IconView;
}

namespace veskar::chartreport {

enum class InspectorDensity { roomy, compact, tight };

/// roomy from a bounded 720 pixels with 14-pixel text at most 15; tight below 520 or above 18;
/// compact otherwise, and always for an unbounded height. `scaledText` is 14-pixel text after scaling.
InspectorDensity inspectorDensity(std::optional<double> height, double scaledText);

/// The type rows' order: pie, bar, pie and bar, table.
QList<ReportChartType> typeChoiceOrder();
/// "Porównaj liczbę zaznaczeń.", "Pokaż udział odpowiedzi.", "Pokaż dokładne wartości.",
/// "Dwa wykresy na jednej stronie.".
QString typeChoiceTooltip(ReportChartType type);

/// Shows `dialog` over `over`'s window the way the report's dialogs close: by their own buttons, by
/// Escape, and by a press anywhere outside them, which the results' overlay layer over the window
/// catches and turns into a rejection. The layer ends with the dialog.
void openDismissibleDialog(QDialog* dialog, QWidget* over);

/// One chart type row: the type's icon, its label and a radio mark, one choice of an exclusive group.
/// Checked when its type is the selected one; at least 52 pixels high when roomy, 48 otherwise.
class TypeChoiceRow : public QPushButton
{
    Q_OBJECT
public:
    TypeChoiceRow(ReportChartType type, InspectorDensity density, bool selected, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void paintLook();

    bool m_selected;
    icons::IconView* m_icon = nullptr;
    QLabel* m_label = nullptr;
    QWidget* m_radio = nullptr;
};

/// The keyboard focus ring of one question row or type row: while the keyboard has put the focus on
/// the row or anything inside it, a 3-pixel border in the primary colour (radius 10) over a tint of
/// `highlight`; nothing for focus given by the mouse. It never takes the focus itself.
class FocusOutline : public QWidget
{
    Q_OBJECT
public:
    /// Wraps `row` and every widget inside it at this moment.
    static FocusOutline* wrap(QWidget* row, QColor highlight);
    bool isShown() const { return m_shown; }
    /// Whether a focus change for this reason came from the keyboard.
    static bool isKeyboardReason(Qt::FocusReason reason);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    FocusOutline(QWidget* row, QColor highlight);
    void setShown(bool shown);

    QWidget* m_row;
    QColor m_highlight;
    bool m_shown = false;
};

/// Moves the keyboard focus among sibling rows by Up and Down (Home and End to the ends) and runs the
/// row's action by Enter or Space. The rows are found by their identities under the row's parent.
class RowKeys : public QObject
{
public:
    RowKeys(QWidget* row, QStringList rows, int index, std::function<void()> activate);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_row;
    QStringList m_rows;
    int m_index;
    std::function<void()> m_activate;
};

/// A header line with a title and a chevron that shows or hides the content below it; the header takes
/// the keyboard focus and opens or closes by Enter or Space as well as by a click.
class ExpandableSection : public QWidget
{
    Q_OBJECT
public:
    ExpandableSection(const QString& title, QWidget* content, bool expanded, QWidget* parent = nullptr);

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    QWidget* header() const { return m_header; }
    QWidget* content() const { return m_content; }

signals:
    void toggled(bool expanded);

private:
    class Header;
    QWidget* m_header = nullptr;
    QWidget* m_content = nullptr;
    icons::IconView* m_chevron = nullptr;
    bool m_expanded = false;
};

/// The narrow editor's question picker: each entry and the closed box show the survey text with its
/// markup applied, on one line with an ellipsis. The items' plain text (markup stripped) is what
/// keyboard search and screen readers get.
class QuestionPicker : public QComboBox
{
    Q_OBJECT
public:
    explicit QuestionPicker(QWidget* parent = nullptr);
    ~QuestionPicker() override;
    /// Adds an entry from survey text with markup.
    void addQuestion(const QString& markup);
    /// Paints survey text on one line into `box`, for the box and the menu's entries.
    void paintMarkup(QPainter* painter, const QRect& box, const QString& markup, const QColor& colour) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    plenko::MarkupText* m_view; // never shown; lays out and paints one entry at a time
};

/// One report page, fitted to the viewport with 22 pixels of margin, zoomable from 1 to 4 about the
/// viewport's centre and draggable.
class ChartPdfReportPreview : public QWidget
{
    Q_OBJECT
public:
    ChartPdfReportPreview(const ReportSnapshot& document, int index, const PageViewFactory& pageView,
                          QWidget* parent = nullptr);

    /// The largest axis scale of the view transformation.
    double zoom() const;
    const QTransform& transformation() const { return m_transform; }
    void zoomBy(double step);
    void fit();
    /// A pinch's zoom: `target` snapped to the quarter steps within 1 … 4, keeping `focal` (a point of
    /// the viewport) in place.
    void pinchTo(double target, QPointF focal);

    QToolButton* zoomOutButton() const { return m_out; }
    QToolButton* zoomInButton() const { return m_in; }
    QPushButton* fitButton() const { return m_fit; }
    QLabel* percentLabel() const { return m_percent; }
    QLabel* titleLabel() const { return m_title; }
    /// Whether the zoom controls stand beside the title (from 600 pixels with 14-pixel text at most 18).
    bool controlsBesideTitle() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Viewer;
    void refreshControls();

    QTransform m_transform;
    Viewer* m_viewer = nullptr;
    QBoxLayout* m_header = nullptr;
    QLabel* m_title = nullptr;
    QToolButton* m_out = nullptr;
    QToolButton* m_in = nullptr;
    QPushButton* m_fit = nullptr;
    QLabel* m_percent = nullptr;
};

} // namespace veskar::chartreport
