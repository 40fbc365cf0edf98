/*
 * Runs real dialogs through finished and chosenFiles, with zero-delay timers playing the user.
 * Each timer is queued before the wait and fires only when events are processed, by which time
 * finished has connected to the dialog. The remembered folder is shared by the whole process, so
 * what startFolder returns depends on the choices made before.
 */
#include "shared/dialogs/FileDialogs.h"

#include <veskar/async/BlockingWait.h>

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace veskar::dialogs {
namespace {

TEST(FileDialogsTest, AWaitResumesWhenADeleteOnCloseDialogEndsAndItsAnswersCanStillBeRead)
{
    // The shape every save and folder dialog had: deleted on close, awaited for its end.
    for (const int answer : {int(QDialog::Accepted), int(QDialog::Rejected)}) {
        QPointer<QDialog> dialog = new QDialog;
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setObjectName(QStringLiteral("still-here"));
        dialog->open();
        QTimer::singleShot(0, dialog, [dialog, answer] { dialog->done(answer); });
        const int result = async::blockingWait(finished(dialog));
        EXPECT_EQ(result, answer);
        ASSERT_TRUE(dialog) << "the caller reads the answers after the wait";
        EXPECT_EQ(dialog->objectName(), QStringLiteral("still-here"));
        // finished switched delete-on-close off, so the dialog is still the test's to delete.
        delete dialog;
    }
}

TEST(FileDialogsTest, ADialogDestroyedUnfinishedEndsTheWaitAsRejected)
{
    auto* dialog = new QDialog;
    dialog->open();
    // No done() call is made, so only the destroyed signal can end the wait.
    QTimer::singleShot(0, [dialog] { delete dialog; });
    EXPECT_EQ(async::blockingWait(finished(dialog)), QDialog::Rejected);
}

TEST(FileDialogsTest, TheRealSaveDialogTypedIntoGivesThePathBackAndIsThenDeleted)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QPointer<QFileDialog> dialog = new QFileDialog(nullptr, QStringLiteral("Zapisz"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // The test types into a child widget of Qt's own dialog, which a native dialog would not have.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setDirectory(folder.path());
    dialog->open();
    QTimer::singleShot(0, dialog, [dialog] {
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->clear();
        QTest::keyClicks(name, QStringLiteral("raport.pdf"));
        QTest::keyClick(name, Qt::Key_Return);
    });
    const QString typed = QDir(folder.path()).filePath(QStringLiteral("raport.pdf"));
    EXPECT_EQ(async::blockingWait(chosenFiles(dialog)), QStringList{typed});
    // deleteLater only posts an event, so it is delivered by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog) << "deleted once its answer was read";
    EXPECT_EQ(startFolder(), folder.path()) << "the next dialog opens where this one saved";
}

TEST(FileDialogsTest, DialogsOpenInTheDocumentsFolderUntilTheUserChoosesAnother)
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString expected = QFileInfo(documents).isDir() ? documents : QDir::homePath();
    // A folder remembered by an earlier test does not disturb this: its temporary directory was
    // removed with that test, so startFolder falls through to the documents folder.
    EXPECT_EQ(startFolder(), expected);
    EXPECT_NE(startFolder(), QDir::currentPath());

    QTemporaryDir chosen;
    ASSERT_TRUE(chosen.isValid());
    // The file is not created; its parent folder is stored all the same.
    rememberChoice(QDir(chosen.path()).filePath(QStringLiteral("wyniki.xlsx")));
    EXPECT_EQ(startFolder(), chosen.path());
    rememberChoice(chosen.path());
    EXPECT_EQ(startFolder(), chosen.path());
}

} // namespace
} // namespace veskar::dialogs
