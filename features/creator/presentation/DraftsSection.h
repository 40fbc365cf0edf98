#pragma once

// The drafts saved on this computer, shown at the top of the catalogue: open, rename, delete.

#include "features/creator/domain/SavedDraft.h"

#include <QDialog>
#include <QFrame>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace veskar::di {
class Container;
}

namespace veskar::creator {

class DraftList;

/// The drafts list holder, followed when its provider is rebuilt.
class DraftListHandle : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual std::shared_ptr<DraftList> list() const = 0;
    /// Loads the list again (the provider is invalidated).
    virtual void reload() = 0;

signals:
    /// list() now returns another holder.
    void replaced();
};

struct DraftsSectionServices
{
    std::shared_ptr<DraftListHandle> drafts;
    /// Pushes "createForm" with the draft as the route's argument.
    std::function<void(QWidget* from, const SavedDraft& draft)> openDraft;
};

DraftsSectionServices draftsSectionServices(di::Container& container);

/// "Czy na pewno chcesz usunąć szkic "<name without markup>"? Tej operacji nie można cofnąć."
QString deleteDraftQuestion(const QString& draftName);

class DraftsSection : public QWidget
{
    Q_OBJECT
public:
    enum class View { hidden, error, list };
    explicit DraftsSection(DraftsSectionServices services, QWidget* parent = nullptr);
    View view() const { return m_view; }

private:
    void follow();
    void rebuild();

    DraftsSectionServices m_services;
    std::shared_ptr<DraftList> m_list;
    QWidget* m_content = nullptr;
    View m_view = View::hidden;
};

/// The collapsible card with one row per draft.
class DraftsCard : public QFrame
{
    Q_OBJECT
public:
    DraftsCard(QList<SavedDraft> drafts, QWidget* parent = nullptr);
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    QString hint() const;
    QPushButton* header() const { return m_header; }

signals:
    void openRequested(const SavedDraft& draft);
    void renameRequested(const SavedDraft& draft);
    void deleteRequested(const SavedDraft& draft);

private:
    QPushButton* m_header = nullptr;
    QLabel* m_hint = nullptr;
    QWidget* m_arrow = nullptr;
    QScrollArea* m_rows = nullptr;
    bool m_expanded = false;
    qreal m_turn = 0;
};

class RenameDraftDialog : public QDialog
{
    Q_OBJECT
public:
    explicit RenameDraftDialog(const SavedDraft& draft, QWidget* parent = nullptr);
    QLineEdit* field() const { return m_field; }
    QPushButton* saveButton() const { return m_save; }
    /// The trimmed name, once "Zapisz" was pressed.
    QString name() const;

private:
    QLineEdit* m_field = nullptr;
    QPushButton* m_save = nullptr;
};

class DeleteDraftDialog : public QDialog
{
    Q_OBJECT
public:
    explicit DeleteDraftDialog(const SavedDraft& draft, QWidget* parent = nullptr);
    QString text() const;
    QPushButton* deleteButton() const { return m_delete; }

private:
    QLabel* m_text = nullptr;
    QPushButton* m_delete = nullptr;
};

} // namespace veskar::creator
