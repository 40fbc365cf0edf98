/*
 * Turns a saveAs call into three steps: collect the bytes in memory, ask the chooser for a target,
 * and write the copy once the target is known. The source is read before the question is asked, so
 * an unreadable file is reported without a dialog. The chooser answers through a callback,
 * possibly long after handle has returned, so the reply and the data travel with that callback.
 */
#include "SharePlugin.h"

#include "PluginArguments.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QWidget>

namespace veskar::host {

namespace {

SharePlugin::PathChooser saveDialog(QWidget* dialogParent)
{
    // The chooser is kept and may run after the parent widget is gone. The QPointer is null by
    // then, and the dialog opens without a parent.
    const QPointer<QWidget> parent(dialogParent);
    return [parent](const QString& title, const QString& suggestedName, SharePlugin::ChosenPath done) {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // Window-modal and non-blocking: the reply comes from the dialog's signals.
        auto* dialog = new QFileDialog(parent, title, QDir(folder).filePath(suggestedName));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // Both handlers below hold a copy of this pointer, so they see one common flag.
        auto answered = std::make_shared<bool>(false);
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done, answered](const QString& path) {
            *answered = true;
            done(path);
        });
        // finished also comes after an accepted choice; the flag then keeps done from being called
        // again without a path.
        QObject::connect(dialog, &QFileDialog::finished, dialog, [done, answered](int) {
            if (!*answered)
                done(std::nullopt);
        });
        dialog->open();
    };
}

// QSaveFile writes to a temporary file and replaces the target on commit. A failed open or a short
// write stops the chain before commit, so an existing target keeps its old content.
bool writeCopy(const QString& target, const QByteArray& data)
{
    QSaveFile file(target);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
}

} // namespace

SharePlugin::SharePlugin(QWidget* dialogParent)
    : SharePlugin(saveDialog(dialogParent))
{
}

SharePlugin::SharePlugin(PathChooser chooser)
    : m_choosePath(std::move(chooser))
{
}

void SharePlugin::handle(const std::string& method, const Json& arguments, ReplyCallback reply)
{
    answerGuarded(reply, [&] {
        if (method == "saveAs")
            saveAs(arguments, reply);
        else
            reply(MethodReply::notImplemented());
    });
}

void SharePlugin::saveAs(const Json& arguments, ReplyCallback reply)
{
    const PluginArguments args(arguments);
    QByteArray data;
    QString suggestedName;
    // data wins when both are given; path is then not looked at.
    if (args.has("data")) {
        data = args.bytes("data");
    } else {
        const QString source = args.string("path");
        QFile file(source);
        if (!file.open(QIODevice::ReadOnly)) {
            reply(MethodReply::error("file-not-readable", "Cannot read " + source.toStdString()));
            return;
        }
        data = file.readAll();
        suggestedName = QFileInfo(source).fileName();
    }
    // The caller's name goes before the source's own name. With data and no suggestedName the
    // suggestion stays empty.
    suggestedName = args.optionalString("suggestedName").value_or(suggestedName);
    // Only a file name is suggested; the folder is the user's choice in the dialog.
    suggestedName = QFileInfo(suggestedName).fileName();
    const QString title = args.optionalString("title").value_or(QStringLiteral("Zapisz jako"));

    // reply and data are captured by value because saveAs has usually returned when the answer
    // comes.
    m_choosePath(title, suggestedName, [reply, data](std::optional<QString> target) {
        if (!target || target->isEmpty()) {
            reply(MethodReply::success(Json{{"status", "dismissed"}}));
            return;
        }
        if (!writeCopy(*target, data)) {
            reply(MethodReply::error("write-failed", "Cannot write " + target->toStdString()));
            return;
        }
        reply(MethodReply::success(Json{{"status", "saved"}, {"path", target->toStdString()}}));
    });
}

} // namespace veskar::host
