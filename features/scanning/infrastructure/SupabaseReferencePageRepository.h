#pragma once

// Template pages rendered at 300 dpi on white: the references the engine aligns scans to.

#include "features/scanning/domain/ScanningPorts.h"

#include "veskar/PluginChannel.h"

#include <QDateTime>

#include <functional>
#include <memory>

namespace veskar::scanning {

class SupabaseReferencePageRepository : public ReferencePageRepository
{
public:
    SupabaseReferencePageRepository(std::shared_ptr<TemplateRepository> templates, host::PluginRegistry& registry,
                                    std::function<QDateTime()> now = {});

    /// Under guard "scanner/fetchReferencePage".
    QCoro::Task<Result<ReferencePage>> fetchReferencePage(QString templateShortUid, int pageNumber) override;

    /// Both caches outlive users: they are emptied whenever the signed-in user changes.
    static void clearCaches();

private:
    QCoro::Task<ReferencePage> fetch(QString shortUid, int pageNumber);

    std::shared_ptr<TemplateRepository> m_templates;
    host::PluginRegistry& m_registry;
    std::function<QDateTime()> m_now;
};

} // namespace veskar::scanning
