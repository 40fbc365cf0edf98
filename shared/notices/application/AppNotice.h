#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace veskar::notices {

enum class NoticeSeverity { info, warning, error, update };

/// "NoticeSeverity.info" and so on.
QString toString(NoticeSeverity severity);
/// "info", "warning", "error" or "update": the value the stylesheet's `severity` property takes.
QString severityName(NoticeSeverity severity);

struct AppNotice
{
    /// Unique within the run, in order of creation.
    int id = 0;
    NoticeSeverity severity = NoticeSeverity::info;
    QString message;
    /// Shown folded away under the message.
    std::optional<QString> technicalDetails;
    std::optional<QString> actionLabel;
    std::function<void()> onAction;

    /// Callbacks cannot be compared; two notices with equal fields count as equal.
    bool operator==(const AppNotice& other) const
    {
        return id == other.id && severity == other.severity && message == other.message
               && technicalDetails == other.technicalDetails && actionLabel == other.actionLabel;
    }
};

} // namespace veskar::notices
