#pragma once

// The modal dialog that exports all responses of a template for a period: it prepares the document,
// lets the user choose the layout and the file format, previews the first rows with an explanation of
// every column and saves the file. It cannot be closed while a save runs.

#include "features/exports/application/ResponseExportNotifier.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTableView;
class QToolButton;

namespace veskar::exports {

/// The period the dialog exports: its dates and the label the results screens give it.
struct ExportPeriod
{
    std::optional<QDate> start;
    std::optional<QDate> endExclusive;
    QString label;

    static ExportPeriod whole();
    /// "dd.MM.yyyy – dd.MM.yyyy", both days included.
    static ExportPeriod range(const QDate& first, const QDate& last);
    bool isWhole() const { return !start && !endExclusive; }
    std::optional<QDate> endInclusive() const;
};

using DateRange = std::pair<QDate, QDate>;

/// The explanations tab: an introduction, then one entry per dictionary row with the column name as
/// title and its explanation as subtitle, both selectable. Entries are made on demand, a batch when
/// the list is first shown and another whenever it is scrolled near its end.
class ColumnExplanationList : public QWidget
{
    Q_OBJECT
public:
    struct Entry
    {
        QString title;
        QString subtitle;
    };
    static constexpr int kBatch = 40;

    explicit ColumnExplanationList(QWidget* parent = nullptr);
    void setEntries(QString introduction, QList<Entry> entries);
    /// Entries made so far (without the introduction).
    int builtCount() const { return m_built; }
    int entryCount() const { return int(m_entries.size()); }
    QScrollArea* scrollArea() const { return m_scroll; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildMore();

    QString m_introduction;
    QList<Entry> m_entries;
    int m_built = 0;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_rows = nullptr;
};

struct ResponseExportDialogServices
{
    /// The range picker between two dates; none when cancelled.
    std::function<std::optional<DateRange>(QWidget* parent, std::optional<DateRange> initial, QDate first, QDate last)>
        pickRange;
    std::function<QDate()> today;
};

/// The chosen layout when there is one, else the one-column-per-question layout when the document has
/// it, else the detailed results.
ResponseExportScope effectiveLayout(std::optional<ResponseExportScope> chosen, const ResponseExportDocument& document);
QString layoutDescription(ResponseExportScope scope, ResponseExportFormat format,
                          const ResponseExportDocument& document);
/// The sentences of the three counts above zero; empty when all are zero.
QString questionLayoutHint(const QuestionResponseExport& layout);
QString exportSummaryLine(ResponseExportScope scope, ResponseExportFormat format, const ResponseExportTable& preview);
QString explanationIntroduction(ResponseExportScope scope);
/// The subtitle of one column dictionary row.
QString columnExplanationText(const ExportRow& row);

class ResponseExportDialog : public QDialog
{
    Q_OBJECT
public:
    ResponseExportDialog(std::shared_ptr<ResponseExportNotifier> notifier, QString templateUid, ExportPeriod period,
                         ResponseExportDialogServices services = {}, QWidget* parent = nullptr);

    ResponseExportNotifier& notifier() const { return *m_notifier; }
    const ExportPeriod& period() const { return m_period; }
    void setPeriod(ExportPeriod period);
    void chooseLayout(ResponseExportScope scope);
    void chooseFormat(ResponseExportFormat format);
    void changeDates();

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildPeriodBox();
    QWidget* buildContent();
    void render();
    void renderContent(const ResponseExportState& state);
    void save(ResponseExportScope scope);
    bool isSaving() const;

    std::shared_ptr<ResponseExportNotifier> m_notifier;
    QString m_templateUid;
    ExportPeriod m_period;
    ResponseExportDialogServices m_services;
    std::optional<ResponseExportScope> m_layout;
    ResponseExportFormat m_format = ResponseExportFormat::csv;

    QToolButton* m_close = nullptr;
    QLabel* m_periodLabel = nullptr;
    QPushButton* m_changeDates = nullptr;
    QPushButton* m_wholePeriod = nullptr;
    QStackedWidget* m_stack = nullptr;
    QLabel* m_errorText = nullptr;
    QComboBox* m_layoutBox = nullptr;
    QComboBox* m_formatBox = nullptr;
    QLabel* m_description = nullptr;
    QWidget* m_hintRow = nullptr;
    QLabel* m_hint = nullptr;
    QLabel* m_title = nullptr;
    QTabWidget* m_tabs = nullptr;
    QStackedWidget* m_previewStack = nullptr;
    QTableView* m_preview = nullptr;
    QLabel* m_previewEmpty = nullptr;
    ColumnExplanationList* m_explanations = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_summaryHint = nullptr;
    QPushButton* m_dictionary = nullptr;
    QPushButton* m_save = nullptr;
};

} // namespace veskar::exports
