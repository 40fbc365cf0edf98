#pragma once

// The editing panel: survey identity, question palette and one card per question. The panel keeps no
// survey data; every edit is one operation of the editor's state holder.

#include "features/creator/domain/CreationPanelState.h"

#include <QFrame>
#include <QHash>
#include <QMargins>
#include <QWidget>

#include <memory>
#include <optional>

class QBoxLayout;
class QButtonGroup;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVariantAnimation;
class QVBoxLayout;

namespace veskar::icons {
class IconView;
}

namespace veskar::creator {

class CreatingNotifier;

/// What the form generator adds by itself, shown beside the title.
struct IdentityInfo
{
    std::optional<QByteArray> logo;
    std::optional<QString> organisationName;
};

/// Fades a block in and lifts it 15 logical pixels into place, `index` x 80 ms after it is first
/// shown. Widgets cannot be scaled, so the entrance has no zoom.
class StaggeredAnimationWrapper : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDurationMs = 350;
    static constexpr int kStepMs = 80;
    StaggeredAnimationWrapper(QWidget* child, int index, QWidget* parent = nullptr);
    QWidget* child() const { return m_child; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* m_child;
    int m_index;
    bool m_started = false;
};

class QuestionCard : public QFrame
{
    Q_OBJECT
public:
    static constexpr int kActivationMs = 180;
    /// Room around the card's body for the active card's shadow.
    static constexpr QMargins kShadowRoom{4, 2, 4, 6};
    QuestionCard(std::shared_ptr<CreatingNotifier> editor, QString uid, QWidget* parent = nullptr);
    const QString& uid() const { return m_uid; }
    /// Brings the card in line with the editor state.
    void sync();

    QPushButton* moveUpButton() const { return m_up; }
    QPushButton* moveDownButton() const { return m_down; }
    QPushButton* duplicateButton() const { return m_duplicate; }
    QPushButton* deleteButton() const { return m_delete; }
    QComboBox* typeBox() const { return m_type; }
    QLineEdit* textField() const { return m_text; }
    QLineEdit* rangeFrom() const { return m_from; }
    QLineEdit* rangeTo() const { return m_to; }
    QString rangePreview() const;
    bool isActive() const { return m_active; }
    /// 0 inactive, 1 active; in between while border, stripe and shadow change.
    qreal activeProgress() const { return m_activeProgress; }
    /// The coded answers' rows: answer field, code field and delete button per row, in order.
    struct AnswerRowWidgets
    {
        QString answerUid;
        QLineEdit* text = nullptr;
        QLineEdit* code = nullptr;
        QPushButton* remove = nullptr;
    };
    QList<AnswerRowWidgets> answerRows() const;
    QWidget* layoutSelector() const { return m_layoutBox; }
    QString readyText() const;
    QString errorText() const;
    /// The glyph name of the type icon beside the titles.
    QString typeIconName() const;
    /// The badge and the four buttons, beside the titles or, on a narrow card, under them.
    QWidget* headerActions() const { return m_headerActions; }
    QLabel* typeTitleLabel() const { return m_typeTitle; }
    bool headerStacked() const;
    bool settingsStacked() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildEditor(QuestionType type);
    void activate();
    void watchFocus(QWidget* field);
    void arrange();

    std::shared_ptr<CreatingNotifier> m_editor;
    QString m_uid;
    std::optional<QuestionType> m_builtType;
    bool m_active = false;
    bool m_synced = false;
    qreal m_activeProgress = 0;
    QVariantAnimation* m_activation = nullptr;

    QLabel* m_rail = nullptr;
    QVBoxLayout* m_column = nullptr;
    QBoxLayout* m_header = nullptr;
    QHBoxLayout* m_titleRow = nullptr;
    QWidget* m_headerActions = nullptr;
    QBoxLayout* m_settings = nullptr;
    icons::IconView* m_typeIcon = nullptr;
    QLabel* m_caption = nullptr;
    QLabel* m_typeTitle = nullptr;
    QLabel* m_ready = nullptr;
    QPushButton* m_up = nullptr;
    QPushButton* m_down = nullptr;
    QPushButton* m_duplicate = nullptr;
    QPushButton* m_delete = nullptr;
    QComboBox* m_type = nullptr;
    QWidget* m_layoutBox = nullptr;
    QLabel* m_layoutNote = nullptr;
    QButtonGroup* m_layoutGroup = nullptr;
    QLineEdit* m_text = nullptr;
    QLabel* m_textError = nullptr;
    QWidget* m_editorHost = nullptr;
    QVBoxLayout* m_editorLayout = nullptr;
    QLineEdit* m_from = nullptr;
    QLineEdit* m_to = nullptr;
    QLabel* m_scale = nullptr;
    /// The stored range the fields last followed; only a change of it resets them.
    std::optional<std::pair<int, int>> m_seenRange;
    QLabel* m_answersError = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QList<AnswerRowWidgets> m_answerRows;
};

class TemplateCreationPanel : public QWidget
{
    Q_OBJECT
public:
    TemplateCreationPanel(std::shared_ptr<CreatingNotifier> editor, QWidget* parent = nullptr);
    void setIdentity(const IdentityInfo& identity);

    QLineEdit* titleField() const { return m_title; }
    QPlainTextEdit* descriptionField() const { return m_description; }
    QLabel* titleError() const { return m_titleError; }
    QPushButton* typeSegment(templates::SurveyType type) const;
    QString typeNote() const;
    QString countLine() const;
    QString organisationName() const;
    bool showsLogo() const;
    QPushButton* paletteTile(QuestionType type) const;
    QList<QuestionCard*> cards() const;

private:
    void sync();

    std::shared_ptr<CreatingNotifier> m_editor;
    QLineEdit* m_title = nullptr;
    QPlainTextEdit* m_description = nullptr;
    QLabel* m_titleError = nullptr;
    QPushButton* m_typeA = nullptr;
    QPushButton* m_typeB = nullptr;
    QLabel* m_typeNote = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_orgName = nullptr;
    QLabel* m_logo = nullptr;
    QWidget* m_hospitalIcon = nullptr;
    QHash<QuestionType, QPushButton*> m_tiles;
    QVBoxLayout* m_cards = nullptr;
    QHash<QString, StaggeredAnimationWrapper*> m_cardWrappers;
    int m_nextEntrance = 2;
};

/// "5 pytań · pytania widzisz od razu na podglądzie obok".
QString questionCountLine(int count);
QString questionTypeTitle(QuestionType type);

} // namespace veskar::creator
