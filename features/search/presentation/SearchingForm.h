#pragma once

// The catalogue page at "/search".

#include "features/search/application/SearchingNotifier.h"
#include "features/search/domain/Catalogue.h"

#include <veskar/di/AsyncNotifier.h>

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace veskar::di {
class Container;
}

namespace veskar::search {

class StatusFilterSegmented;

/// The shared template list as the catalogue sees it.
class TemplateListSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual di::AsyncValue<QList<TemplateBaseInfo>> state() const = 0;
    /// Loads the list again (the shared provider is invalidated).
    virtual void reload() = 0;

signals:
    void changed();
};

struct SearchingFormServices
{
    std::shared_ptr<TemplateListSource> templates;
    std::shared_ptr<SearchingNotifier> searching;
    /// Pushes "templatePreview" with the uid and the title as stored.
    std::function<void(QWidget* from, const QString& templateUid, const QString& title)> openTemplate;
    /// Pushes "createForm" without an argument.
    std::function<void(QWidget* from)> createForm;
    /// The creator's drafts section, handed in by the wiring; none leaves the row out.
    std::function<QWidget*(QWidget* parent)> draftsSection;
};

/// The services over the container: the shared list, the filter and navigation through the router.
SearchingFormServices searchingFormServices(di::Container& container);

class SearchingForm : public QWidget
{
    Q_OBJECT
public:
    enum class ListView { loading, error, list, noResults, empty };

    explicit SearchingForm(SearchingFormServices services, QWidget* parent = nullptr);
    ~SearchingForm() override;

    ListView listView() const { return m_view; }
    QString query() const { return m_query; }
    QLineEdit* searchField() const { return m_search; }
    QPushButton* clearButton() const { return m_clear; }
    StatusFilterSegmented* statusFilter() const { return m_filter; }
    QWidget* content() const { return m_content; }
    /// The uids of the listed cards, in order.
    QStringList listedUids() const;

    QLabel* titleLabel() const { return m_title; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void fitTitle();
    void rebuild();
    QWidget* buildContent();

    SearchingFormServices m_services;
    QLabel* m_title = nullptr;
    QLineEdit* m_search = nullptr;
    QPushButton* m_clear = nullptr;
    StatusFilterSegmented* m_filter = nullptr;
    QVBoxLayout* m_contentSlot = nullptr;
    QWidget* m_content = nullptr;
    QString m_query;
    ListView m_view = ListView::loading;
    QList<TemplateBaseInfo> m_listed;
};

} // namespace veskar::search
