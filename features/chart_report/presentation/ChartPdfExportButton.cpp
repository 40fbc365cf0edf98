/*
 * Puts an outlined button above a hint line and opens the report route from it. A click goes to
 * open(), which asks the target callback for the survey and period at that moment, then pushes the
 * route with the uid as a parameter and the period as the extra value. setOpening() keeps
 * m_opening and the button's enabled state in step, from just before the push until the router
 * runs the completion callback or the push throws.
 */
#include "features/chart_report/presentation/ChartPdfExportButton.h"

#include "shared/icons/MaterialIcons.h"
#include "shared/theme/AppTheme.h"
#include "shared/theme/Labels.h"

#include "veskar/router/Router.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace veskar::chartreport {

ChartPdfExportButton::ChartPdfExportButton(std::function<std::optional<ChartReportTarget>()> target, QWidget* parent)
    : QWidget(parent)
    , m_target(std::move(target))
{
    setObjectName(QStringLiteral("chartPdfExport"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_button = new QPushButton(QStringLiteral("Pobierz wykresy PDF"));
    m_button->setObjectName(QStringLiteral("chartPdfExportButton"));
    m_button->setIcon(icons::icon(QStringLiteral("picture_as_pdf"), theme::StudioAppTheme::colors().primary));
    m_button->setIconSize(QSize(18, 18));
    m_button->setProperty("variant", QStringLiteral("outlined"));
    column->addWidget(m_button);
    auto* hint = theme::plainLabel(QStringLiteral("Pytania zamknięte • aktywny okres • wszystkie JOS"), "bodySmall");
    hint->setWordWrap(true);
    column->addWidget(hint);
    connect(m_button, &QPushButton::clicked, this, &ChartPdfExportButton::open);
}

// Does nothing when an opening is already under way, no callback was given, the callback returns
// no target or no router is found. These checks come before setOpening(true), so an early return
// leaves the button enabled.
void ChartPdfExportButton::open()
{
    if (m_opening || !m_target)
        return;
    const std::optional<ChartReportTarget> target = m_target();
    router::Router* router = router::Router::of(this);
    if (!target || router == nullptr)
        return;
    setOpening(true);
    // The router holds the completion callback and may outlive this widget. The QPointer turns
    // null when the button is destroyed, so neither the callback nor the catch block touches a
    // dead object.
    QPointer<ChartPdfExportButton> self(this);
    try {
        router->pushNamed(QStringLiteral("chartPdfPreview"), {{QStringLiteral("templateUid"), target->templateUid}}, {},
                          std::any(target->period), [self] {
                              if (self)
                                  self->setOpening(false);
                          });
    } catch (...) {
        // Without this reset a failed push would leave the button disabled; the exception still
        // reaches the caller.
        if (self)
            self->setOpening(false);
        throw;
    }
}

void ChartPdfExportButton::setOpening(bool opening)
{
    m_opening = opening;
    m_button->setEnabled(!opening);
}

} // namespace veskar::chartreport
