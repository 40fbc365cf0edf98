/*
 * Shows the response export as a preview with a choice of period, layout and format, and passes
 * the save on to the notifier. The notifier holds the loaded document and the saving flag; the
 * dialog holds the period, the chosen layout and the format. Each change, from the user or from
 * the notifier's changed signal, ends in render(), which picks the loading, error or content page
 * and refills the content from the current state. While a save runs, the controls are disabled and
 * the dialog refuses to close. The column explanations are built in batches as the user scrolls,
 * so a long dictionary does not create all its widgets at once.
 */
#include "features/exports/presentation/ResponseExportDialog.h"

#include "shared/icons/MaterialIcons.h"
#include "shared/theme/AppTheme.h"
#include "shared/theme/BusyWidgets.h"
#include "shared/theme/Labels.h"

#include <plenko/Markup.h>

#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace veskar::exports {

namespace {

// The hint under the summary states this number in its text ("do 20 wierszy"), so the two have to
// change together.
constexpr int kPreviewRows = 20;
const theme::ColorScheme& colors()
{
    return theme::StudioAppTheme::colors();
}

// Each column as wide as its header and its cells need, between 90 and 320 pixels.
void fitPreviewColumns(QTableView* table)
{
    // Needs a filled model, since the widths come from the current header and rows. A column whose
    // header takes 50 pixels and whose cells take 60 wants 74 with the padding and gets the
    // minimum of 90; a header of 400 pixels is held at 320 and elided.
    QHeaderView* header = table->horizontalHeader();
    const QFontMetrics metrics(header->font());
    constexpr int kPadding = 24; // the section's padding and border
    for (int column = 0; column < table->model()->columnCount(); ++column) {
        const QString name = table->model()->headerData(column, Qt::Horizontal).toString();
        // Sizing to the contents comes first because sectionSize() on the next line reads its
        // result.
        table->resizeColumnToContents(column);
        const int wanted = std::max(metrics.horizontalAdvance(name) + kPadding, header->sectionSize(column));
        header->resizeSection(column, std::clamp(wanted, 90, 320));
    }
}

// Titles and answer texts may carry markup, which plain labels would show literally. The text
// passes through UTF-8 in both directions, so Polish letters survive.
QString stripped(const QString& text)
{
    return QString::fromStdString(plenko::stripMarkup(text.toStdString()));
}

QString dateText(const QDate& date)
{
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

QLabel* sectionLabel(const QString& text)
{
    auto* label = theme::plainLabel(text, "labelLarge");
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colors().primary);
    label->setPalette(palette);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// The built-in picker, used when the caller supplies none. It blocks in exec() with a nested event
// loop, so notifier signals can still arrive while it is open. Without an initial range both
// fields start at today's date, and cancelling gives no range.
std::optional<DateRange> pickRangeInDialog(QWidget* parent, std::optional<DateRange> initial, QDate first, QDate last)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Zakres dat"));
    auto* form = new QFormLayout(&dialog);
    auto makeEdit = [&](const QDate& value) {
        auto* edit = new QDateEdit(&dialog);
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        edit->setDateRange(first, last);
        edit->setDate(value);
        return edit;
    };
    const QDate today = QDate::currentDate();
    auto* from = makeEdit(initial ? initial->first : today);
    auto* to = makeEdit(initial ? initial->second : today);
    form->addRow(QStringLiteral("Od"), from);
    form->addRow(QStringLiteral("Do"), to);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Anuluj"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QDate a = from->date();
    const QDate b = to->date();
    // The fields do not restrict each other, so the dates may come in reverse: from 10 May to 3
    // May is returned as 3 May to 10 May. ExportPeriod::range() therefore gets its bounds in
    // order.
    return a <= b ? DateRange{a, b} : DateRange{b, a};
}

// The question layout reads questionExport without a check, so the scope has to come from
// effectiveLayout(), which gives questions just when that part exists. The full export previews
// the same response table as the detailed layout.
const ResponseExportTable& previewTable(ResponseExportScope scope, const ResponseExportDocument& document)
{
    return scope == ResponseExportScope::questions ? document.questionExport->surveys : document.responses();
}

// Has the same precondition as previewTable(). Both dictionaries are read by
// columnExplanationText() through fixed cell positions, so their columns have to keep the same
// order.
const ResponseExportTable& explanationTable(ResponseExportScope scope, const ResponseExportDocument& document)
{
    return scope == ResponseExportScope::questions ? document.questionExport->variables : document.columnDictionary();
}

} // namespace

// Two unset bounds mean no date limit at all; they go to the notifier as they are.
ExportPeriod ExportPeriod::whole()
{
    return {std::nullopt, std::nullopt, QStringLiteral("Cały okres")};
}

// The user picks an inclusive last day, while the query takes an exclusive end. Picking 1 to 31
// March stores 1 March and 1 April, and the label still names 31 March.
ExportPeriod ExportPeriod::range(const QDate& first, const QDate& last)
{
    return {first, last.addDays(1), dateText(first) + QStringLiteral(" – ") + dateText(last)};
}

// Undoes the extra day added by range(), so an end of 1 April gives back 31 March for the date
// picker. An open end stays open.
std::optional<QDate> ExportPeriod::endInclusive() const
{
    return endExclusive ? std::optional<QDate>(endExclusive->addDays(-1)) : std::nullopt;
}

// The user's choice wins as long as the document can supply it. If questions was chosen but the
// new period has no question export, the detailed results are shown instead; full data is kept
// either way. With no choice made, questions is preferred when present.
ResponseExportScope effectiveLayout(std::optional<ResponseExportScope> chosen, const ResponseExportDocument& document)
{
    if (chosen && (*chosen != ResponseExportScope::questions || document.questionExport))
        return *chosen;
    return document.questionExport ? ResponseExportScope::questions : ResponseExportScope::results;
}

QString layoutDescription(ResponseExportScope scope, ResponseExportFormat format,
                          const ResponseExportDocument& document)
{
    // No default branch, so a compiler that checks enum switches can point out a scope added
    // later. The dictionary scope shares the detailed text, although the layout box does not offer
    // it.
    switch (scope) {
    case ResponseExportScope::questions:
        return QStringLiteral("Jeden wiersz = jedna ankieta B. Liczba pytań: %1 + kolumna nr. W komórkach przypisane "
                              "wartości; kilka wyborów oddziela średnik. Otwarte: lista tagów JSON.")
            .arg(document.questionExport->surveys.header.size() - 1);
    case ResponseExportScope::fullData:
        return QStringLiteral("Cztery tabele: wyniki, słownik kolumn, strony i opis formatu. ")
               + (format == ResponseExportFormat::csv ? QStringLiteral("ZIP z czterema plikami CSV.")
                                                      : QStringLiteral("Excel z czterema arkuszami."));
    case ResponseExportScope::questionDictionary:
    case ResponseExportScope::results:
        break;
    }
    return QStringLiteral("Jeden wiersz = egzemplarz B lub strona A. Osobne kolumny wariantów (1/0), statusy odczytu i "
                          "identyfikatory.");
}

// Each count above zero adds one sentence. With two unlinked pages and the other counts at zero
// the hint is a single sentence; with all three at zero it is empty, and renderContent() hides the
// whole row with its icon.
QString questionLayoutHint(const QuestionResponseExport& layout)
{
    QStringList sentences;
    if (layout.skippedUnlinked > 0)
        sentences << QStringLiteral("Pominięte niepowiązane strony B: %1. Są dostępne w szczegółowym eksporcie.")
                         .arg(layout.skippedUnlinked);
    if (layout.incompleteCopies > 0)
        sentences << QStringLiteral(
                         "Ankiety bez potwierdzonego kompletu stron: %1. Brakujące odpowiedzi pozostają puste.")
                         .arg(layout.incompleteCopies);
    if (layout.answersWithoutValue > 0)
        sentences << QStringLiteral("Warianty bez przypisanej wartości: %1. Ich wybór daje puste pole — sprawdź "
                                    "objaśnienia.")
                         .arg(layout.answersWithoutValue);
    return sentences.join(QLatin1Char(' '));
}

// For the full export the preview is just one of four tables, so a column count would mislead and
// the line gives the number of result rows instead. The counts come from the whole table, not from
// the 20 rows on screen.
QString exportSummaryLine(ResponseExportScope scope, ResponseExportFormat format, const ResponseExportTable& preview)
{
    const QString extension = exportExtension(format, scope);
    if (scope == ResponseExportScope::fullData)
        return QStringLiteral("Plik .%1 · 4 tabele · Wiersze wyników: %2").arg(extension).arg(preview.rows.size());
    return QStringLiteral("Plik .%1 · Wiersze: %2 · Kolumny: %3")
        .arg(extension)
        .arg(preview.rows.size())
        .arg(preview.header.size());
}

// The two layouts encode answers differently, so each needs its own legend. In the question layout
// a number is the value assigned to an answer; in the detailed one 1 and 0 mean marked and
// unmarked. In both, an empty field is distinct from zero.
QString explanationIntroduction(ResponseExportScope scope)
{
    if (scope == ResponseExportScope::questions)
        return QStringLiteral(
                   "P1, P2… oznaczają kolejne pytania według stron i kolejności w szablonie. Liczby są przypisanymi "
                   "wartościami, nie numerami wariantów. Zero jest wartością. Puste pole: brak zaznaczenia, strony, "
                   "pewnego odczytu lub przypisanej wartości. Przy kilku wyborach bez wartości choć jednego wariantu "
                   "całe pole pozostaje puste.")
               + QLatin1Char(' ')
               + QStringLiteral(
                   "Otwarte zawierają listę tagów JSON, np. [\"Tak; ale\",\"Nie\"]. Średniki i cudzysłowy "
                   "w nazwie nie rozdzielają tagów. Brak tagu nie oznacza braku odpowiedzi. Dla B zakres dat "
                   "wybiera całe egzemplarze, łącznie ze stronami spoza zakresu.");
    return QStringLiteral("Odpowiedzi zamknięte: 1 = zaznaczona, 0 = niezaznaczona. Puste pole oznacza brak pewnego "
                          "odczytu. Puste pole nie oznacza zera. Statusy: marked = jedna zaznaczona opcja; no_marks = "
                          "brak zaznaczeń; multiple_marks = kilka zaznaczeń; uncertain = niepewny odczyt; "
                          "missing_detection = brak części odczytów; page_missing = brak strony;")
           + QLatin1Char(' ')
           + QStringLiteral(
               "not_on_page = pytanie na innej stronie; unknown_page = nieznany numer strony. Otwarte: "
               "tagged = przypisano tag; untagged = brak tagu, co nie oznacza braku odpowiedzi. Dla B zakres "
               "dat wybiera cały egzemplarz, również strony spoza zakresu.");
}

// Reads a dictionary row by position: cell 1 opens the text, 3 and 4 give the question and its
// page, 6 the answer or tag, 7 the assigned value. An empty cell drops its line, so a row with
// just cell 1 filled gives one line without a label. Cell 0 is left out because the list shows it
// as the entry's title.
QString columnExplanationText(const ExportRow& row)
{
    const auto cell = [&](int i) { return responseExportCellText(row.value(i)); };
    QStringList lines{cell(1)};
    if (!cell(3).isEmpty())
        lines << QStringLiteral("Strona %1: %2").arg(cell(4), stripped(cell(3)));
    if (!cell(6).isEmpty())
        lines << QStringLiteral("Odpowiedź / tag: ") + stripped(cell(6));
    if (!cell(7).isEmpty())
        lines << QStringLiteral("Przypisana wartość: ") + cell(7);
    return lines.join(QLatin1Char('\n'));
}

// The order of the steps matters: the builders create the widgets that render() writes to, so the
// notifier is connected and watched after all of them exist.
ResponseExportDialog::ResponseExportDialog(std::shared_ptr<ResponseExportNotifier> notifier, QString templateUid,
                                           ExportPeriod period, ResponseExportDialogServices services, QWidget* parent)
    : QDialog(parent)
    , m_notifier(std::move(notifier))
    , m_templateUid(std::move(templateUid))
    , m_period(std::move(period))
    , m_services(std::move(services))
{
    // Both services are optional for the caller. Filling them in here lets changeDates() call them
    // without checking.
    if (!m_services.pickRange)
        m_services.pickRange = pickRangeInDialog;
    if (!m_services.today)
        m_services.today = [] { return QDate::currentDate(); };
    setObjectName(QStringLiteral("responseExportDialog"));
    setModal(true);
    // 1120 x 780, but never more than the screen offers: on a 720-pixel-high screen the save buttons
    // at the bottom would otherwise lie off-screen, out of the user's reach.
    QSize size(1120, 780);
    // A dialog without a parent is measured against the primary screen. With 1366 x 728 pixels
    // available the size becomes 1120 x 728; where no screen is reported it stays 1120 x 780.
    if (const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size());
    setFixedSize(size);
    setWindowTitle(QStringLiteral("Eksport odpowiedzi"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);
    layout->addWidget(buildHeader());
    layout->addWidget(buildPeriodBox());

    // render() selects the pages by number, so they have to be added in this order: 0 loading, 1
    // error, 2 content.
    m_stack = new QStackedWidget;
    auto* loading = new QWidget;
    auto* loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addStretch();
    loadingColumn->addWidget(new theme::Spinner(36), 0, Qt::AlignHCenter);
    loadingColumn->addWidget(theme::plainLabel(QStringLiteral("Przygotowywanie odpowiedzi do eksportu…"), "bodyMedium"),
                             0, Qt::AlignHCenter);
    loadingColumn->addStretch();
    m_stack->addWidget(loading);

    auto* error = new QWidget;
    auto* errorColumn = new QVBoxLayout(error);
    errorColumn->addStretch();
    auto* errorIcon = new QLabel;
    errorIcon->setPixmap(icons::iconPixmap(u"error", 40, colors().error));
    errorColumn->addWidget(errorIcon, 0, Qt::AlignHCenter);
    m_errorText = theme::plainLabel(QString(), "bodyMedium");
    m_errorText->setObjectName(QStringLiteral("exportError"));
    m_errorText->setWordWrap(true);
    m_errorText->setAlignment(Qt::AlignCenter);
    errorColumn->addWidget(m_errorText);
    auto* retry = new QPushButton(icons::icon(u"refresh", colors().primary), QStringLiteral("Ponów"));
    retry->setObjectName(QStringLiteral("exportRetry"));
    connect(retry, &QPushButton::clicked, this, [this] { m_notifier->retry(); });
    errorColumn->addWidget(retry, 0, Qt::AlignHCenter);
    errorColumn->addStretch();
    m_stack->addWidget(error);
    m_stack->addWidget(buildContent());
    layout->addWidget(m_stack, 1);

    // Connected before watch(), so a change emitted during that call is not missed. The dialog is
    // the receiver, which makes Qt drop the connection when it is destroyed, even if the shared
    // notifier lives longer.
    connect(m_notifier.get(), &ResponseExportNotifier::changed, this, &ResponseExportDialog::render);
    m_notifier->watch({m_templateUid, m_period.start, m_period.endExclusive});
    // Shows the notifier's present phase at once, whether or not watch() emitted a change.
    render();
}

QWidget* ResponseExportDialog::buildHeader()
{
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel;
    icon->setPixmap(icons::iconPixmap(u"download", 28, colors().primary));
    row->addWidget(icon);
    row->addWidget(theme::plainLabel(QStringLiteral("Eksport odpowiedzi"), "titleLarge"), 1);
    m_close = new QToolButton;
    m_close->setObjectName(QStringLiteral("exportClose"));
    m_close->setIcon(icons::icon(u"close", QColor(0x66, 0x70, 0x85)));
    m_close->setToolTip(QStringLiteral("Zamknij"));
    m_close->setAutoRaise(true);
    // Goes through the overridden reject(), so this button obeys the same saving rule as the
    // Escape key.
    connect(m_close, &QToolButton::clicked, this, &ResponseExportDialog::reject);
    row->addWidget(m_close);
    return header;
}

// The label and the visibility of the whole-period button are left to render(), which derives them
// from m_period.
QWidget* ResponseExportDialog::buildPeriodBox()
{
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(sectionLabel(QStringLiteral("1. Zakres danych")));
    auto* box = new QFrame;
    box->setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(box);
    m_periodLabel = theme::plainLabel(QString(), "bodyMedium");
    m_periodLabel->setObjectName(QStringLiteral("exportPeriod"));
    row->addWidget(m_periodLabel, 1);
    m_changeDates = new QPushButton(icons::icon(u"date_range", colors().primary), QStringLiteral("Zmień daty"));
    m_changeDates->setObjectName(QStringLiteral("exportChangeDates"));
    connect(m_changeDates, &QPushButton::clicked, this, &ResponseExportDialog::changeDates);
    row->addWidget(m_changeDates);
    m_wholePeriod = new QPushButton(QStringLiteral("Cały okres"));
    m_wholePeriod->setObjectName(QStringLiteral("exportWholePeriod"));
    connect(m_wholePeriod, &QPushButton::clicked, this, [this] { setPeriod(ExportPeriod::whole()); });
    row->addWidget(m_wholePeriod);
    layout->addWidget(box);
    return column;
}

// Creates the widgets once, mostly empty; renderContent() fills them on each refresh. The signal
// handlers read the enum values from the item data, so the order or number of entries in the boxes
// can change without touching them.
QWidget* ResponseExportDialog::buildContent()
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(sectionLabel(QStringLiteral("2. Układ i format pliku")));
    auto* fields = new QHBoxLayout;
    auto* layoutField = new QVBoxLayout;
    layoutField->addWidget(theme::plainLabel(QStringLiteral("Układ danych"), "bodySmall"));
    m_layoutBox = new QComboBox;
    m_layoutBox->setObjectName(QStringLiteral("exportLayout"));
    // The activated signal is emitted for a user's choice, not for setCurrentIndex(), so the
    // refill in renderContent() does not come back here as a new choice.
    connect(m_layoutBox, &QComboBox::activated, this,
            [this](int index) { chooseLayout(ResponseExportScope(m_layoutBox->itemData(index).toInt())); });
    layoutField->addWidget(m_layoutBox);
    fields->addLayout(layoutField, 2);
    auto* formatField = new QVBoxLayout;
    formatField->addWidget(theme::plainLabel(QStringLiteral("Format"), "bodySmall"));
    m_formatBox = new QComboBox;
    m_formatBox->setObjectName(QStringLiteral("exportFormat"));
    m_formatBox->addItem(QStringLiteral("CSV"), int(ResponseExportFormat::csv));
    m_formatBox->addItem(QStringLiteral("Excel"), int(ResponseExportFormat::xlsx));
    connect(m_formatBox, &QComboBox::activated, this,
            [this](int index) { chooseFormat(ResponseExportFormat(m_formatBox->itemData(index).toInt())); });
    formatField->addWidget(m_formatBox);
    fields->addLayout(formatField, 1);
    layout->addLayout(fields);
    m_description = theme::plainLabel(QString(), "bodySmall");
    m_description->setObjectName(QStringLiteral("exportDescription"));
    m_description->setWordWrap(true);
    layout->addWidget(m_description);
    m_hintRow = new QWidget;
    auto* hintRow = new QHBoxLayout(m_hintRow);
    hintRow->setContentsMargins(0, 0, 0, 0);
    auto* info = new QLabel;
    info->setPixmap(icons::iconPixmap(u"info", 20, colors().primary));
    hintRow->addWidget(info, 0, Qt::AlignTop);
    m_hint = theme::plainLabel(QString(), "bodySmall");
    m_hint->setObjectName(QStringLiteral("exportHint"));
    m_hint->setWordWrap(true);
    hintRow->addWidget(m_hint, 1);
    layout->addWidget(m_hintRow);

    layout->addWidget(sectionLabel(QStringLiteral("3. Sprawdź podgląd i zapisz")));
    m_title = theme::plainLabel(QString(), "bodyMedium");
    m_title->setObjectName(QStringLiteral("exportTitle"));
    layout->addWidget(m_title);

    m_tabs = new QTabWidget;
    m_previewStack = new QStackedWidget;
    m_preview = new QTableView;
    m_preview->setObjectName(QStringLiteral("exportPreview"));
    // The model belongs to the table and is cleared and refilled, not replaced; renderContent()
    // casts it back to QStandardItemModel and relies on that type.
    m_preview->setModel(new QStandardItemModel(m_preview));
    m_preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_preview->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_preview->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_preview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_preview->verticalHeader()->hide();
    // Long column names end in an ellipsis instead of being cut at both ends.
    m_preview->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // fitPreviewColumns() caps columns at 320 pixels, so longer names do occur.
    m_preview->horizontalHeader()->setTextElideMode(Qt::ElideRight);
    // The header row stands apart from the cells in the theme's container colour.
    m_preview->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background-color: %1; color: %2; border: none; "
                       "border-right: 1px solid %3; border-bottom: 1px solid %3; padding: 6px 8px; }")
            .arg(colors().surfaceContainer.name(), colors().onSurface.name(), colors().outlineVariant.name()));
    m_previewStack->addWidget(m_preview);
    m_previewEmpty = theme::plainLabel(QString(), "bodyMedium");
    m_previewEmpty->setObjectName(QStringLiteral("exportPreviewEmpty"));
    m_previewEmpty->setAlignment(Qt::AlignCenter);
    m_previewEmpty->setWordWrap(true);
    m_previewStack->addWidget(m_previewEmpty);
    m_tabs->addTab(m_previewStack, QStringLiteral("Podgląd danych"));
    m_explanations = new ColumnExplanationList;
    m_explanations->setObjectName(QStringLiteral("exportExplanations"));
    m_tabs->addTab(m_explanations, QStringLiteral("Objaśnienia kolumn"));
    layout->addWidget(m_tabs, 1);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);
    auto* bottom = new QHBoxLayout;
    auto* summaryColumn = new QVBoxLayout;
    m_summary = theme::plainLabel(QString(), "bodyMedium");
    m_summary->setObjectName(QStringLiteral("exportSummary"));
    m_summaryHint = theme::plainLabel(QString(), "bodySmall");
    m_summaryHint->setObjectName(QStringLiteral("exportSummaryHint"));
    summaryColumn->addWidget(m_summary);
    summaryColumn->addWidget(m_summaryHint);
    bottom->addLayout(summaryColumn, 1);
    m_dictionary = new QPushButton(QStringLiteral("Zapisz słownik CSV"));
    m_dictionary->setObjectName(QStringLiteral("exportDictionary"));
    // Saves the dictionary as CSV directly, whatever the format box says. It does not touch
    // m_layout, so the preview and the main save button keep their layout.
    connect(m_dictionary, &QPushButton::clicked, this,
            [this] { m_notifier->save(ResponseExportFormat::csv, ResponseExportScope::questionDictionary); });
    bottom->addWidget(m_dictionary);
    m_save = new QPushButton;
    m_save->setObjectName(QStringLiteral("exportSave"));
    // Filled, so that its white save icon shows.
    m_save->setProperty("variant", QStringLiteral("filled"));
    m_save->setDefault(true);
    // The layout is worked out at the click from the current document, by the same rule the
    // preview used, so the file matches what is shown. Without a state there is no document to
    // decide from and the click does nothing.
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (m_notifier->state())
            save(effectiveLayout(m_layout, m_notifier->state()->document));
    });
    bottom->addWidget(m_save);
    layout->addLayout(bottom);
    return content;
}

// During loading or after an error there may be no state, which counts as not saving, so the
// dialog can still be closed and the period changed.
bool ResponseExportDialog::isSaving() const
{
    return m_notifier->state() && m_notifier->state()->isSaving;
}

void ResponseExportDialog::save(ResponseExportScope scope)
{
    m_notifier->save(m_format, scope);
}

// Ignored during a save, so the document being saved is not swapped for another period's. The new
// bounds are stored before watch(), because a change it emits leads to render(), which reads
// m_period.
void ResponseExportDialog::setPeriod(ExportPeriod period)
{
    if (isSaving())
        return;
    m_period = std::move(period);
    m_notifier->watch({m_templateUid, m_period.start, m_period.endExclusive});
    render();
}

// Keeps the raw choice and leaves the fallback to effectiveLayout(). A user who chose questions
// sees detailed results for a period without them, and questions again after moving to one that
// has them. No saving check is needed here because the box is disabled then.
void ResponseExportDialog::chooseLayout(ResponseExportScope scope)
{
    m_layout = scope;
    render();
}

void ResponseExportDialog::chooseFormat(ResponseExportFormat format)
{
    m_format = format;
    render();
}

// The picker is offered the current range as its start when both bounds are set; for the whole
// period it starts without one. A stored end of 1 April is handed over as 31 March, and range()
// turns it back into 1 April.
void ResponseExportDialog::changeDates()
{
    if (isSaving())
        return;
    std::optional<DateRange> initial;
    if (m_period.start && m_period.endExclusive)
        initial = DateRange{*m_period.start, *m_period.endInclusive()};
    const QPointer<ResponseExportDialog> self(this);
    // The selectable years run from 1900 to ten years after today's: in 2025 the last day is 31
    // December 2035. The date comes from the service, so it can be fixed by the caller.
    const auto picked =
        m_services.pickRange(this, initial, QDate(1900, 1, 1), QDate(m_services.today().year() + 10, 12, 31));
    if (self && picked) // the dialog may have gone while the picker was open
        setPeriod(ExportPeriod::range(picked->first, picked->second));
}

// QDialog sends the Escape key here, so the guard covers more than the close button.
void ResponseExportDialog::reject()
{
    if (isSaving())
        return; // a running save keeps the dialog open
    QDialog::reject();
}

// Covers closing through the window frame. Ignoring the event leaves the dialog open, which
// matters because closing may also delete it.
void ResponseExportDialog::closeEvent(QCloseEvent* event)
{
    if (isSaving()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Can be called at any time and in any phase. The header and period controls are refreshed in each
// phase, the content just in the data phase, where the notifier has to supply a state.
void ResponseExportDialog::render()
{
    const bool saving = isSaving();
    m_close->setEnabled(!saving);
    m_periodLabel->setText(m_period.label);
    m_changeDates->setEnabled(!saving);
    m_wholePeriod->setVisible(!m_period.isWhole());
    m_wholePeriod->setEnabled(!saving);
    switch (m_notifier->phase()) {
    case ResponseExportNotifier::Phase::loading:
        m_stack->setCurrentIndex(0);
        break;
    case ResponseExportNotifier::Phase::error: {
        const AppErrorPtr& error = m_notifier->error();
        // A missing error object still gives the user a readable message next to the retry button.
        m_errorText->setText(error ? error->displayMessage() : QStringLiteral("Nie udało się pobrać danych eksportu"));
        m_stack->setCurrentIndex(1);
        break;
    }
    case ResponseExportNotifier::Phase::data:
        renderContent(*m_notifier->state());
        m_stack->setCurrentIndex(2);
        break;
    }
}

// Rebuilds everything from the state and the dialog's own choices. The scope is computed once at
// the top and used for all parts, so the description, preview, explanations and buttons agree with
// each other.
void ResponseExportDialog::renderContent(const ResponseExportState& state)
{
    const ResponseExportDocument& document = state.document;
    const ResponseExportScope scope = effectiveLayout(m_layout, document);
    const bool saving = state.isSaving;

    // The box is refilled each time because the question layout is offered just for documents that
    // have it. Signals stay blocked until the method returns, so clearing and reselecting send
    // nothing out.
    const QSignalBlocker blockLayout(m_layoutBox);
    m_layoutBox->clear();
    if (document.questionExport)
        m_layoutBox->addItem(QStringLiteral("Jedna kolumna na pytanie (B)"), int(ResponseExportScope::questions));
    m_layoutBox->addItem(QStringLiteral("Szczegółowe odpowiedzi A/B"), int(ResponseExportScope::results));
    m_layoutBox->addItem(QStringLiteral("Pełny eksport danych"), int(ResponseExportScope::fullData));
    // The entry is found by its scope value, since the positions shift: results is at index 1 with
    // the question layout present and at index 0 without it.
    m_layoutBox->setCurrentIndex(m_layoutBox->findData(int(scope)));
    m_layoutBox->setEnabled(!saving);
    const QSignalBlocker blockFormat(m_formatBox);
    m_formatBox->setCurrentIndex(m_formatBox->findData(int(m_format)));
    m_formatBox->setEnabled(!saving);

    m_description->setText(layoutDescription(scope, m_format, document));
    const QString hint =
        scope == ResponseExportScope::questions ? questionLayoutHint(*document.questionExport) : QString();
    m_hint->setText(hint);
    m_hintRow->setVisible(!hint.isEmpty());
    const QString title = stripped(document.title);
    // Shortened to 1060 pixels, just under the 1072 that a 1120-pixel dialog leaves between its
    // two 24-pixel margins. The tooltip carries the full title.
    m_title->setText(m_title->fontMetrics().elidedText(title, Qt::ElideRight, 1060));
    m_title->setToolTip(title);

    const ResponseExportTable& preview = previewTable(scope, document);
    auto* model = static_cast<QStandardItemModel*>(m_preview->model());
    // clear() removes the header labels as well as the rows, so the labels are set again before
    // the rows are added. The column widths are fitted last, once the new cells exist.
    model->clear();
    model->setHorizontalHeaderLabels(preview.header);
    // With 500 rows the loop stops after 20; with 3 it stops after 3. The limit affects the table
    // on screen, while the summary below counts all rows.
    for (qsizetype r = 0; r < std::min<qsizetype>(preview.rows.size(), kPreviewRows); ++r) {
        QList<QStandardItem*> items;
        for (const ExportCell& cell : preview.rows[r])
            items << new QStandardItem(responseExportCellText(cell));
        model->appendRow(items);
    }
    fitPreviewColumns(m_preview);
    if (preview.rows.isEmpty()) {
        // Pages that were scanned but could not be linked leave the question table empty although
        // data exists. The user is then sent to the detailed layout instead of being told that
        // there are no scans.
        const bool unlinkedOnly =
            scope == ResponseExportScope::questions && document.questionExport->skippedUnlinked > 0;
        m_previewEmpty->setText(unlinkedOnly
                                    ? QStringLiteral("Brak powiązanych ankiet B. Wybierz szczegółowe odpowiedzi, "
                                                     "aby pobrać niepowiązane strony.")
                                    : QStringLiteral("Brak skanów w wybranym zakresie. Zmień daty lub wybierz "
                                                     "cały okres."));
        m_previewStack->setCurrentIndex(1);
    } else {
        m_previewStack->setCurrentIndex(0);
    }

    QList<ColumnExplanationList::Entry> entries;
    // Cell 0 of each dictionary row becomes the title and the other cells its text. The list
    // compares the result with what it already shows, so passing it on every refresh is cheap on
    // widgets.
    for (const ExportRow& row : explanationTable(scope, document).rows)
        entries.append({responseExportCellText(row.value(0)), columnExplanationText(row)});
    m_explanations->setEntries(explanationIntroduction(scope), std::move(entries));

    m_summary->setText(exportSummaryLine(scope, m_format, preview));
    // The Excel file of the question layout carries its dictionary as a second sheet. The separate
    // dictionary button is therefore shown just for the CSV format of that layout.
    const bool questionsExcel = scope == ResponseExportScope::questions && m_format == ResponseExportFormat::xlsx;
    m_summaryHint->setText(
        questionsExcel ? QStringLiteral("Arkusze: Ankiety i Zmienne (słownik). Zapis obejmie wszystkie wiersze.")
                       : QStringLiteral("Podgląd: do 20 wierszy. Zapis obejmie wszystkie."));
    m_dictionary->setVisible(scope == ResponseExportScope::questions && m_format == ResponseExportFormat::csv);
    m_dictionary->setEnabled(!saving);
    m_save->setText(saving ? QStringLiteral("Zapisywanie…")
                           : QStringLiteral("Zapisz plik .") + exportExtension(m_format, scope));
    m_save->setIcon(saving ? QIcon() : icons::icon(u"save", Qt::white));
    // An empty table cannot be saved. The dictionary button above does not have this condition, so
    // the dictionary stays available for a period without surveys.
    m_save->setEnabled(!saving && !preview.rows.isEmpty());
}

// The stretch added here stays the last item of the layout for good: it pushes short lists to the
// top, and setEntries() and buildMore() both count on it being there.
ColumnExplanationList::ColumnExplanationList(QWidget* parent)
    : QWidget(parent)
{
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("exportExplanationsScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frame->addWidget(m_scroll);
    m_body = new QWidget;
    m_rows = new QVBoxLayout(m_body);
    m_rows->setContentsMargins(12, 12, 12, 12);
    m_rows->setSpacing(14);
    m_rows->addStretch(1);
    m_scroll->setWidget(m_body);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // The next batch is built one viewport height before the end: with a maximum of 2000 and a
        // viewport of 400 it starts at 1600. The new rows raise the maximum, so further scrolling
        // triggers the next batch.
        if (value >= m_scroll->verticalScrollBar()->maximum() - m_scroll->viewport()->height())
            buildMore();
    });
}

// Replaces the whole list but builds no entry while the widget is hidden, as it is behind the
// preview tab. showEvent() then builds the first batch.
void ColumnExplanationList::setEntries(QString introduction, QList<Entry> entries)
{
    // Every refresh of the dialog calls this, also for a change of format. Equal content returns
    // early, which keeps the scroll position and the rows already built. The sizes are compared
    // first because std::equal reads as many old entries as there are new ones.
    if (introduction == m_introduction && entries.size() == m_entries.size()
        && std::equal(entries.begin(), entries.end(), m_entries.begin(),
                      [](const Entry& a, const Entry& b) { return a.title == b.title && a.subtitle == b.subtitle; }))
        return;
    m_introduction = std::move(introduction);
    m_entries = std::move(entries);
    m_built = 0;
    // Removes the old introduction and the entries but leaves the final stretch. takeAt() hands
    // the layout item over to the caller, hence the delete; the widget is not owned by that item
    // and is released separately.
    while (m_rows->count() > 1) {
        QLayoutItem* item = m_rows->takeAt(0);
        if (item->widget() != nullptr)
            item->widget()->deleteLater();
        delete item;
    }
    auto* intro = theme::plainLabel(m_introduction, "bodyMedium");
    intro->setObjectName(QStringLiteral("exportExplanationIntro"));
    intro->setWordWrap(true);
    intro->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_rows->insertWidget(0, intro);
    m_scroll->verticalScrollBar()->setValue(0);
    if (isVisible())
        buildMore();
}

// A count of zero means no batch has been built since the last setEntries(). Returning to the tab
// later finds rows already there and adds nothing.
void ColumnExplanationList::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_built == 0)
        buildMore();
}

// Continues from m_built, which doubles as the index of the next entry. The upper limit is cut to
// the list's size, so the last batch may be short and a call after the end does nothing.
void ColumnExplanationList::buildMore()
{
    const int until = std::min(int(m_entries.size()), m_built + kBatch);
    for (; m_built < until; ++m_built) {
        const Entry& entry = m_entries[m_built];
        auto* item = new QWidget;
        item->setObjectName(QStringLiteral("exportExplanation"));
        auto* column = new QVBoxLayout(item);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        auto* title = theme::plainLabel(entry.title, "titleSmall");
        title->setObjectName(QStringLiteral("exportExplanationTitle"));
        title->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(title);
        auto* subtitle = theme::plainLabel(entry.subtitle, "bodySmall");
        subtitle->setObjectName(QStringLiteral("exportExplanationSubtitle"));
        subtitle->setWordWrap(true);
        subtitle->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(subtitle);
        // Inserted just before the stretch: with the introduction and the stretch in place the
        // count is 2 and the first entry goes to index 1, the next to index 2, which keeps the
        // dictionary's order.
        m_rows->insertWidget(m_rows->count() - 1, item);
    }
}

} // namespace veskar::exports
