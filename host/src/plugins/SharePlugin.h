#pragma once

#include "veskar/PluginChannel.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace veskar::host {

/// The share plugin on channels::share. Linux has no system share sheet, so sharing a file is
/// saving a copy where the user picks in a save dialog. Method:
///   "saveAs" {"path": file to copy} or {"data": binary}, optional "suggestedName", "title"
///            -> {"status": "saved", "path": the chosen file} or {"status": "dismissed"}
class SharePlugin : public MethodHandler
{
public:
    using ChosenPath = std::function<void(std::optional<QString> path)>;
    /// Asks for a target file (title, suggested file name); answers nothing when dismissed.
    using PathChooser = std::function<void(const QString& title, const QString& suggestedName, ChosenPath done)>;

    /// The default chooser opens a save dialog over dialogParent.
    explicit SharePlugin(QWidget* dialogParent);
    explicit SharePlugin(PathChooser chooser);

    void handle(const std::string& method, const Json& arguments, ReplyCallback reply) override;

private:
    void saveAs(const Json& arguments, ReplyCallback reply);

    PathChooser m_choosePath;
};

} // namespace veskar::host
