#pragma once

// The list of the questions marked for a shared change, where each can be unmarked and marked again.
// Every change goes to the editor at once; there is no confirm step.

#include "features/chart_report/presentation/ChartPdfEditorModel.h"

#include <QDialog>
#include <QList>
#include <QSet>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace veskar::chartreport {

class ChartPdfSelectionDialog : public QDialog
{
    Q_OBJECT
public:
    ChartPdfSelectionDialog(ReportSnapshot document, const QSet<int>& marked,
                            std::function<void(const QSet<int>&)> onChanged, QWidget* parent = nullptr);

    /// The questions listed, fixed while the dialog is open.
    const QList<int>& indices() const { return m_indices; }
    const QSet<int>& selected() const { return m_selected; }
    std::optional<int> focusedIndex() const { return m_focused; }
    bool isCompact() const { return m_compact; }
    /// The height the dialog may take (the screen's, less its margins); tests set it.
    void setAvailableHeight(int height);

    void toggle(int index);
    void toggleAll();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void change(QSet<int> next);
    void refresh();
    void arrange();

    ReportSnapshot m_document;
    QList<int> m_indices;
    QSet<int> m_selected;
    std::optional<int> m_focused;
    std::function<void(const QSet<int>&)> m_onChanged;
    bool m_compact = false;
    std::optional<int> m_availableHeight;

    QWidget* m_surface = nullptr;
    QVBoxLayout* m_surfaceLayout = nullptr;
    QWidget* m_top = nullptr;
    QWidget* m_footer = nullptr;
    QScrollArea* m_list = nullptr;
    QScrollArea* m_whole = nullptr;
    QLabel* m_count = nullptr;
    QPushButton* m_toggleAll = nullptr;
    QWidget* m_empty = nullptr;
    struct Entry
    {
        int index;
        QWidget* frame;
        QCheckBox* check;
        QLabel* unmarked;
        QWidget* content;
    };
    QList<Entry> m_entries;
};

} // namespace veskar::chartreport
